#include "common/ParserPureText.h"

#include "common/WideTextScan.h"

namespace
{
// The next line of a text from `start`, without its LF and without any CR (a CR anywhere is
// dropped); `start` moves behind the LF, `ended` tells whether there was one. Lines without a CR
// inside are viewed where they lie.
std::u16string_view NextLine(std::u16string_view text, std::size_t& start, bool& ended,
                             std::u16string& withoutCr)
{
    const std::size_t lineFeed = FindUnit(text, start, u'\n');
    ended = lineFeed != std::u16string_view::npos;
    const std::size_t end = lineFeed == std::u16string_view::npos ? text.size() : lineFeed;
    std::u16string_view line = text.substr(start, end - start);
    start = lineFeed == std::u16string_view::npos ? text.size() : lineFeed + 1;
    if (!line.empty() && line.back() == u'\r')
        line.remove_suffix(1);
    if (FindUnit(line, 0, u'\r') == std::u16string_view::npos)
        return line;
    withoutCr.clear();
    for (const char16_t c : line)
        if (c != u'\r')
            withoutCr.push_back(c);
    return withoutCr;
}
} // namespace

CParserPureText::CParserPureText(BOOL suppressEmptyLines) : m_suppressEmptyLines(suppressEmptyLines) {}

CParserPureText::~CParserPureText() = default;

std::u16string CParserPureText::Parse(std::u16string_view text)
{
    if (!m_suppressEmptyLines)
        return CParser::Parse(text);

    // The lines are filled one by one, CR dropped, LF ending a line; what stands behind the last
    // LF is a line when it is not empty.
    std::u16string result;
    result.reserve(text.size() + text.size() / 16);
    DWORD replacements = 0;
    DWORD resolved = 0;
    std::u16string withoutCr;
    for (std::size_t start = 0; start < text.size();)
    {
        bool ended = false;
        const std::u16string_view line = NextLine(text, start, ended, withoutCr);
        if (!ended && line.empty())
            break;
        const std::u16string parsed = CParser::Parse(line);
        replacements += GetReplacementsCount();
        resolved += GetResolvedCount();
        // A line whose placeholders all came out empty says nothing ("Tel: "): drop it. A line
        // that is empty anyway keeps its place in the layout.
        const bool onlyEmptyValues = GetResolvedCount() != 0 && GetReplacementsCount() == 0;
        if (parsed.empty() || !onlyEmptyValues)
        {
            result += parsed;
            result += u"\r\n";
        }
    }
    SetCounts(replacements, resolved);
    return result;
}
