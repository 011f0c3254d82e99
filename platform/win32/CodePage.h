#pragma once
// The system code page that 8-bit strings are held in, and the conversions and comparisons in it.
// The system code page is a registry setting, so this layer lies above the registry; the
// conversions in an explicitly named code page (CodePageConverter.h) lie below it.

#include "platform/win32/CodePageConverter.h"
#include "platform/win32/WinTypes.h"

#include <string>
#include <string_view>

// The system code page (the "ANSI" code page) that 8-bit strings are held in.
UINT GetACP();

// Converts text of the code page (CP_ACP: the system code page) to UTF-16. Bytes that are not
// valid in the code page become U+FFFD for UTF-8 and the byte's own value otherwise, as Windows
// does without MB_ERR_INVALID_CHARS.
std::u16string MultiByteToWide(std::string_view text, UINT codePage = CP_ACP);
// Converts UTF-16 to the code page; characters the code page cannot hold become "?".
std::string WideToMultiByte(std::u16string_view text, UINT codePage = CP_ACP);

std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);

// File names here are UTF-8, while an 8-bit path of the system is text of the system code page:
// the file, folder and shell functions convert at that border, so that the path names the file
// whose name has the same characters. A name that is not valid UTF-8 keeps its bytes.
std::string CodePagePathToFileSystem(std::string_view path);
// The 8-bit path of a name as the file system gives it (a module's file, a folder's entry);
// characters that the system code page cannot hold become "?".
std::string FileSystemPathToCodePage(std::string_view path);
// Whether the system code page holds every character of the text, so that an 8-bit copy of it
// names the same thing.
bool SystemCodePageHolds(std::u16string_view text);

// Compares two texts of the system code page without regard to case: single-byte letters are
// folded to lower case by that code page's letters, two-byte characters of double-byte code
// pages are compared whole; single bytes compare unsigned.
int _mbsicmp(const char* first, const char* second);
// The same comparison in a given code page.
int CompareNoCaseInCodePage(const char* first, const char* second, UINT codePage);
// The text of the system code page with its letters lower-cased as that code page's are.
std::string _mbslwr(std::string_view text);
// Compares two texts of the system code page character by character (unsigned bytes).
int _mbscmp(const char* first, const char* second);

// Copies at most maxLength - 1 characters of the source and a terminating zero into the
// destination; a maxLength of 0 writes nothing. Returns the destination.
char* lstrcpynA(char* destination, const char* source, int maxLength);
