#pragma once
// Version records: each of our ELF files carries its file and product version in a section of
// its own, ".vyr_version", readable from the file's path without loading the file. The build
// writes it (vyr_embed_version_record in cmake/VyrHelpers.cmake) from the project's version.
//
// The record is read into a block and queried by path as a version resource is:
//   "\"                                       the fixed file information (VS_FIXEDFILEINFO, 52 bytes)
//   "\VarFileInfo\Translation"                language and code page (two 16-bit numbers)
//   "\StringFileInfo\040904b0\ProductVersion" a string of the record ("FileVersion", ...)

#include "platform/win32/WinTypes.h"

#include <string>

// The fixed file information, laid out as the version resource holds it (52 bytes).
struct VS_FIXEDFILEINFO
{
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
// The file carries no version record.
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// The size of the file's version record block; 0 when the file cannot be read, is no ELF file or
// carries no record (the last error tells which).
DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle);
// Reads the block into data (size bytes, as GetFileVersionInfoSizeA gave). FALSE on failure.
BOOL GetFileVersionInfoA(const char* fileName, DWORD handle, DWORD size, void* data);
// Finds an item of a block: *value points into the block, *length is its size in bytes (for
// strings: characters including the terminating zero). FALSE when the item is missing.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** value, UINT* length);
