#include "common/ParserPureText.h"

#include <vector>

namespace
{
// The lines of a text: every CR dropped, every LF ends a line, and the rest behind the last LF
// is a line when it is not empty.
std::vector<std::u16string> SplitLines(std::u16string_view text)
{
    std::vector<std::u16string> lines;
    std::u16string line;
    for (const char16_t c : text)
    {
        if (c == u'\r')
            continue;
        if (c == u'\n')
        {
            lines.push_back(std::move(line));
            line.clear();
        }
        else
            line.push_back(c);
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}
} // namespace

CParserPureText::CParserPureText(BOOL suppressEmptyLines) : m_suppressEmptyLines(suppressEmptyLines) {}

CParserPureText::~CParserPureText() = default;

std::u16string CParserPureText::Parse(std::u16string_view text)
{
    if (!m_suppressEmptyLines)
        return CParser::Parse(text);

    std::u16string result;
    DWORD replacements = 0;
    DWORD resolved = 0;
    for (const std::u16string& line : SplitLines(text))
    {
        const std::u16string parsed = CParser::Parse(line);
        replacements += GetReplacementsCount();
        resolved += GetResolvedCount();
        // A line whose placeholders all came out empty says nothing ("Tel: "): drop it. A line
        // that is empty anyway keeps its place in the layout.
        const bool onlyEmptyValues = GetResolvedCount() != 0 && GetReplacementsCount() == 0;
        if (parsed.empty() || !onlyEmptyValues)
            result += parsed + u"\r\n";
    }
    SetCounts(replacements, resolved);
    return result;
}
