#pragma once
// Small text helpers over ASCII that many parts share: white space, trimming and hex digits.
// They never look at bytes above 0x7F, so they are safe on text of any single- or double-byte
// code page and on UTF-8.

#include <algorithm>
#include <string>
#include <string_view>

// The white space that the string classes trim: blank, tab, CR, LF, vertical tab, form feed.
constexpr std::string_view kAsciiWhiteSpace = " \t\r\n\v\f";

inline bool IsAsciiWhiteSpace(char c)
{
    return kAsciiWhiteSpace.find(c) != std::string_view::npos;
}

inline std::string TrimWhiteSpace(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kAsciiWhiteSpace);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kAsciiWhiteSpace);
    return std::string(text.substr(first, last - first + 1));
}

// Whether every unit of the text is below 0x80.
inline bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

inline bool IsAscii(std::u16string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

inline char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ToLowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = ToLowerAscii(c);
    return lower;
}

inline std::string ToUpperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Equality that folds the ASCII letters only, as names of the platform's files and keys compare.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    return true;
}

// The value of a hexadecimal digit, or -1 for any other character.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
