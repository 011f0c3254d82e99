#pragma once
// The system texts of error codes, as FormatMessage gives them in the thread's UI language, and
// the last system error as a Win32 code.

#include "platform/win32/WinTypes.h"

#include <string>

// Win32 error codes that the system raises or maps from errno.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

using LANGID = WORD;
constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_GERMAN = 0x07;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr LANGID MAKELANGID(WORD primary, WORD sublanguage)
{
    return static_cast<LANGID>((sublanguage << 10) | primary);
}
constexpr WORD PRIMARYLANGID(LANGID language)
{
    return static_cast<WORD>(language & 0x3FF);
}

// The language of the system texts that the calling thread receives. Every thread starts in
// English, so the services' logs read the same on every machine; the configuration interface
// sets its own language for the time it runs. Setting returns the language now in force.
LANGID GetThreadUILanguage();
LANGID SetThreadUILanguage(LANGID language);

// The system text of the code (a Win32 code or an HRESULT) in the thread's UI language, in the
// system code page, ending in "\r\n" as Windows texts do. German where the system has a German
// text, else English; empty for a code the system has no text for.
std::string FormatSystemMessage(DWORD code);

// The calling thread's last error as a Win32 code: the code that the platform layer set last on
// this thread (mapped from errno when a POSIX call failed). errno itself is never read here.
DWORD GetLastError();
void SetLastError(DWORD code);
// The Win32 code for an errno value.
DWORD Win32ErrorFromErrno(int error);
