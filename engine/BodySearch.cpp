#include "engine/BodySearch.h"

namespace
{
char16_t FoldAscii(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}
} // namespace

bool EqualsAtIgnoringAsciiCase(std::u16string_view text, std::size_t position, std::u16string_view pattern)
{
    if (position > text.size() || text.size() - position < pattern.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (FoldAscii(text[position + i]) != FoldAscii(pattern[i]))
            return false;
    return true;
}

int FindIgnoringAsciiCase(std::u16string_view text, std::u16string_view pattern, std::size_t from)
{
    if (text.size() < pattern.size())
        return -1;
    if (pattern.empty())
        return from <= text.size() ? static_cast<int>(from) : -1;
    // Only positions whose first unit matches in either case are compared further.
    const char16_t first = FoldAscii(pattern.front());
    const char16_t firstUpper =
        first >= u'a' && first <= u'z' ? static_cast<char16_t>(first - u'a' + u'A') : first;
    const std::size_t last = text.size() - pattern.size();
    for (std::size_t position = from; position <= last; ++position)
    {
        const char16_t unit = text[position];
        if ((unit == first || unit == firstUpper) && EqualsAtIgnoringAsciiCase(text, position, pattern))
            return static_cast<int>(position);
    }
    return -1;
}

int FindDisclaimerMarker(std::u16string_view text)
{
    return FindIgnoringAsciiCase(text, kDisclaimerMarker);
}

int FindBodyTagEnd(std::u16string_view text)
{
    // Room for "<body" is required, but only "<bod" is compared.
    for (std::size_t position = 0; position + 5 <= text.size(); ++position)
        if (EqualsAtIgnoringAsciiCase(text, position, u"<bod"))
        {
            const std::size_t end = text.find(u'>', position);
            return end == std::u16string_view::npos ? -1 : static_cast<int>(end);
        }
    return -1;
}

int FindBodyEndTag(std::u16string_view text)
{
    for (std::size_t position = 0; position + 7 <= text.size(); ++position)
        if (EqualsAtIgnoringAsciiCase(text, position, u"</bo"))
            return static_cast<int>(position);
    return -1;
}
