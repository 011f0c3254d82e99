#pragma once
// Private profile (INI) files, read as the Windows profile functions read them, for the old
// settings file of earlier versions.
//
// File layout: "[Section]" lines open a section; "key=value" lines inside it; lines starting with
// ";" are comments. Section and key names are compared without regard to the case of ASCII
// letters and the first of equal names counts. Names and values are trimmed of blanks and tabs;
// a value enclosed in a matching pair of double or single quotes loses the quotes. The file's
// bytes are taken as they are (system code page); lines may end in CR LF or LF.

#include "platform/win32/WinTypes.h"

// Copies a value of the file into buffer (size bytes, size > 0) and returns the number of
// characters copied, without the terminating zero:
// - section and key given: the key's value, else the default (nullptr = "") when the key, the
//   section or the file is missing. A value longer than size - 1 is cut to size - 1 characters
//   and the result is size - 1.
// - key nullptr: the names of all keys of the section in file order, each ending in a zero, the
//   list ending in one more zero. When the list does not fit, its first size - 2 characters are
//   kept (the last name cut short), followed by two zeros, and the result is size - 2; so a caller knows that
//   the list was cut when the result is size - 2, and grows its buffer.
// - section nullptr: the names of all sections, in the same form.
// A missing section or file with key nullptr gives an empty list (result 0). size 0 gives 0.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* fileName);

// An integer value of the file: the value's leading decimal digits (after an optional "-"), 0
// when the value starts with no digit, and the default when the key, its section or the file is
// missing or the value is empty.
UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* fileName);
