/*
 * Splits a distinguished name at unescaped commas into trimmed (type, value) parts. Parse replaces
 * the parts of any earlier call, and GetParts returns a copy of them.
 */
#include "common/DistingushedNameParser.h"

#include "platform/win32/AsciiText.h"

CDistingushedNameParser::CDistingushedNameParser() : m_separator(',') {}

CDistingushedNameParser::~CDistingushedNameParser() = default;

// A separator closes a segment unless a backslash stands directly before it; every empty segment
// between two separators is collected too and dropped later, so ',,' never yields a part.
std::vector<std::string> CDistingushedNameParser::SplitSegments(const std::string& text) const
{
    std::vector<std::string> segments;
    std::string segment;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Only the single character before the separator is checked, so "a\,b" stays one segment.
        const bool escaped = i > 0 && text[i - 1] == '\\';
        if (text[i] == m_separator && !escaped)
        {
            segments.push_back(TrimWhiteSpace(segment));
            segment.clear();
        }
        else
            segment += text[i];
    }
    // The last segment is kept without trimming here, because Parse trims every segment anyway.
    if (!segment.empty())
        segments.push_back(segment);
    return segments;
}

void CDistingushedNameParser::Parse(std::string text)
{
    m_parts.clear();
    for (const std::string& raw : SplitSegments(text))
    {
        const std::string segment = TrimWhiteSpace(raw);
        if (segment.empty())
            continue;
        const size_t equals = segment.find('=');
        // A segment with no '=' or with '=' first has no type, so the whole segment becomes the
        // value: "foo" gives ("", "foo").
        if (equals == std::string::npos || equals == 0)
            m_parts.emplace_back(std::string(), segment);
        else
            m_parts.emplace_back(TrimWhiteSpace(segment.substr(0, equals)),
                                 TrimWhiteSpace(segment.substr(equals + 1)));
    }
}

CDistingushedNameParser::Parts CDistingushedNameParser::GetParts() const
{
    return m_parts;
}
