#include "common/DistingushedNameParser.h"

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}
} // namespace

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
        const bool escaped = i > 0 && text[i - 1] == '\\';
        if (text[i] == m_separator && !escaped)
        {
            segments.push_back(Trim(segment));
            segment.clear();
        }
        else
            segment += text[i];
    }
    if (!segment.empty())
        segments.push_back(segment);
    return segments;
}

void CDistingushedNameParser::Parse(std::string text)
{
    m_parts.clear();
    for (const std::string& raw : SplitSegments(text))
    {
        const std::string segment = Trim(raw);
        if (segment.empty())
            continue;
        const size_t equals = segment.find('=');
        if (equals == std::string::npos || equals == 0)
            m_parts.emplace_back(std::string(), segment);
        else
            m_parts.emplace_back(Trim(segment.substr(0, equals)), Trim(segment.substr(equals + 1)));
    }
}

CDistingushedNameParser::Parts CDistingushedNameParser::GetParts() const
{
    return m_parts;
}
