/*
 * Case-insensitive searches over UTF-16 text, UTF-8 bytes and a CBodyPieces body, which fold only
 * the ASCII letters, plus finders for the disclaimer marker and the body start and end tags built
 * on them. Each search first jumps to a unit or byte that equals the pattern's first one in either
 * case, then compares the rest with letters folded. The tag finders accept a match only where the
 * whole tag's length still fits in the text. The wide forms report -1 when nothing is found and
 * the others report npos.
 */
#include "engine/BodySearch.h"

#include "common/WideTextScan.h"
#include "engine/BodyPieces.h"

#include <algorithm>
#include <cstring>

namespace
{
char16_t FoldAscii(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}
} // namespace

bool EqualsAtIgnoringAsciiCase(std::u16string_view text, std::size_t position, std::u16string_view pattern)
{
    // A position past the end, or too few units left for the pattern, never matches. An empty
    // pattern matches at any position up to and including the end.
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
    // The loop stops once a candidate lies past last, the final start where the whole pattern
    // still fits: a text of 10 units and a pattern of 4 give a last of 6.
    const std::size_t last = text.size() - pattern.size();
    for (std::size_t position = FindEitherUnit(text, from, first, firstUpper); position <= last;
         position = FindEitherUnit(text, position + 1, first, firstUpper))
        if (EqualsAtIgnoringAsciiCase(text, position, pattern))
            return static_cast<int>(position);
    return -1;
}

int FindDisclaimerMarker(std::u16string_view text)
{
    return FindIgnoringAsciiCase(text, kDisclaimerMarker);
}

namespace
{
// The first position of the pattern where `room` code units from it still lie in the text.
int FindWithRoom(std::u16string_view text, std::u16string_view pattern, std::size_t room)
{
    const int position = FindIgnoringAsciiCase(text, pattern);
    return position >= 0 && static_cast<std::size_t>(position) + room <= text.size() ? position : -1;
}
} // namespace

int FindBodyTagEnd(std::u16string_view text)
{
    // Room for "<body" is required, but only "<bod" is compared.
    const int position = FindWithRoom(text, u"<bod", 5);
    if (position < 0)
        return -1;
    // Example: in "<body>", "<bod" is found at 0, 0 + 5 is at most the size 6, and the '>' at 5 is
    // returned.
    const std::size_t end = text.find(u'>', static_cast<std::size_t>(position));
    return end == std::u16string_view::npos ? -1 : static_cast<int>(end);
}

int FindBodyEndTag(std::u16string_view text)
{
    // Seven is the length of "</body>": in "x</body>" the match at 1 passes, since 1 + 7 equals
    // the size 8.
    return FindWithRoom(text, u"</bo", 7);
}

namespace
{
std::size_t FindWithRoom(const CBodyPieces& body, std::u16string_view pattern, std::size_t room)
{
    const std::size_t position = body.Find(pattern);
    return position != CBodyPieces::npos && body.HasRoom(position, room) ? position : CBodyPieces::npos;
}
} // namespace

std::size_t FindBodyTagEnd(const CBodyPieces& body)
{
    const std::size_t position = FindWithRoom(body, u"<bod", 5);
    return position == CBodyPieces::npos ? position : body.Find(u">", position);
}

namespace
{
// The first byte at or after `from` that is `a` or `b`; npos when none is. Looked for window by
// window, so that a byte that is rare or missing never makes a scan run to the end each time.
std::size_t FindEitherByte(std::string_view text, std::size_t from, char a, char b)
{
    constexpr std::size_t kWindow = 4096;
    for (std::size_t start = from; start < text.size(); start += kWindow)
    {
        const std::size_t length = std::min(kWindow, text.size() - start);
        const char* window = text.data() + start;
        const void* first = std::memchr(window, a, length);
        const std::size_t before =
            first == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(first) - window);
        // b is looked for only before the first a, so whichever comes first wins. In "xBxb" with a
        // as 'b' and b as 'B', first is at 3, and the 'B' at 1 is returned.
        const void* second = a == b ? nullptr : std::memchr(window, b, before);
        const void* found = second != nullptr ? second : first;
        if (found != nullptr)
            return static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    }
    return std::string_view::npos;
}

char FoldAsciiByte(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::size_t FindIgnoringAsciiCase(std::string_view text, std::string_view pattern, std::size_t from)
{
    if (text.size() < pattern.size())
        return std::string_view::npos;
    if (pattern.empty())
        return from <= text.size() ? from : std::string_view::npos;
    const char first = FoldAsciiByte(pattern.front());
    const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    const std::size_t last = text.size() - pattern.size();
    for (std::size_t position = FindEitherByte(text, from, first, firstUpper); position <= last;
         position = FindEitherByte(text, position + 1, first, firstUpper))
    {
        // The first byte already matched in one of its cases, so the comparison starts at the
        // second. The npos from FindEitherByte is greater than last and ends the loop.
        std::size_t i = 1;
        while (i < pattern.size() && FoldAsciiByte(text[position + i]) == FoldAsciiByte(pattern[i]))
            ++i;
        if (i == pattern.size())
            return position;
    }
    return std::string_view::npos;
}
