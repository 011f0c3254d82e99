#pragma once
// Conversions between a code page named explicitly, UTF-8 and UTF-16, and the comparisons in such
// a code page. This layer knows nothing of the system code page (that is a registry setting, read
// by CodePage.h above the registry), so the registry can convert with it.

#include "platform/win32/WinTypes.h"

#include <string>
#include <string_view>

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// True when the code page can be converted here.
bool IsCodePageAvailable(UINT codePage);

// Converts text of the code page to UTF-16. Bytes that are not valid in the code page become
// U+FFFD for UTF-8 and the byte's own value otherwise, as Windows does without
// MB_ERR_INVALID_CHARS. CP_ACP is not a code page here and converts nothing.
std::u16string ConvertToWide(std::string_view text, UINT codePage);
// Converts UTF-16 to the code page; characters the code page cannot hold become "?" (U+FFFD in
// UTF-8). U+0080 to U+00FF of a byte that a single-byte code page leaves undefined become that
// byte, so the undefined bytes convert both ways as on Windows.
std::string ConvertFromWide(std::u16string_view text, UINT codePage);

// Converts text of a MIME charset (by its name, as "iso-8859-1" or "utf-8") to UTF-16; false
// when the charset is unknown or the text is not valid in it, so nothing is ever guessed.
bool ConvertCharsetToWide(std::string_view text, const std::string& charset, std::u16string& wide);

// A file-system path as UTF-16 and back, byte for byte: the bytes are decoded as UTF-8, and a
// byte that is not part of valid UTF-8 is carried as the lone surrogate U+DC80 + (byte - 0x80).
// Paths are the file system's bytes whatever the system code page, so they never pass through it.
std::u16string FileSystemPathToWide(std::string_view path);
std::string WideToFileSystemPath(std::u16string_view path);

// The text with its single-byte letters lower-cased as the code page's letters are; two-byte
// characters of double-byte code pages stay as they are (the multibyte lower-casing).
std::string LowerCaseInCodePage(std::string_view text, UINT codePage);

// Compares two texts of the code page: with foldCase, single-byte letters are folded to lower case
// by that code page's letters; two-byte characters of double-byte code pages are compared whole;
// single bytes compare unsigned.
int CompareInCodePage(const char* first, const char* second, UINT codePage, bool foldCase);
