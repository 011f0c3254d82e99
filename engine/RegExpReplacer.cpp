/*
 * Replaces matches of one compiled pattern in UTF-16 text. SetPattern compiles the pattern and
 * stores the status. Replace walks the text from left to right, copying the gaps and the
 * replacement. GetMatch returns what the last successful search inside Replace found.
 */
#include "engine/RegExpReplacer.h"

namespace
{
std::u16string_view ViewOf(const WCHAR* text)
{
    // A null pointer becomes an empty view, so a null text or replacement is treated as empty
    // text.
    return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}
} // namespace

CRegExpReplacer::CRegExpReplacer(const WCHAR* pattern, int caseSensitive)
{
    m_status = SetPattern(pattern, caseSensitive);
}

int CRegExpReplacer::SetPattern(const WCHAR* pattern, int caseSensitive)
{
    m_pattern = ViewOf(pattern);
    m_searchStart = -1;
    m_status = m_regExp.Compile(m_pattern, caseSensitive != 0);
    return m_status;
}

std::u16string CRegExpReplacer::Replace(const WCHAR* text, const WCHAR* replacement, int all)
{
    std::u16string_view source = ViewOf(text);
    std::u16string_view with = ViewOf(replacement);
    if (m_status != REGEXP_OK)
        return std::u16string(source);

    std::u16string result;
    std::size_t pos = 0;
    CRegExpMatch match;
    while (pos < source.size())
    {
        m_searchStart = static_cast<std::ptrdiff_t>(pos);
        if (!m_regExp.Search(source, pos, match))
            break;
        m_lastMatch.assign(source.substr(match.start, match.end - match.start));
        // This offset is relative to where this search began, not to the start of the text; it and
        // m_lastMatch change only when a search succeeds.
        m_lastMatchOffset = match.start - pos;
        result.append(source.substr(pos, match.start - pos));
        result.append(with);
        pos = match.end;
        // Example: for a pattern that matches empty at 0 in "ab", the result gets the replacement,
        // then 'a', and the next search starts at 1.
        if (match.end == match.start && pos < source.size())
        {
            // An empty match would be found again at the same place: keep one character and
            // search on after it.
            result.push_back(source[pos]);
            ++pos;
        }
        if (all == 0)
            break;
    }
    result.append(source.substr(pos));
    return result;
}

std::u16string CRegExpReplacer::GetMatch(int* offset) const
{
    if (offset != nullptr)
        *offset = static_cast<int>(m_lastMatchOffset);
    return m_lastMatch;
}
