#pragma once
// The parser of plain-text templates. With its empty-line switch on it fills the text line by
// line and drops every line whose placeholders all came out empty, so that 'Tel: %%RUFNUMMER%%'
// vanishes for a sender without a telephone number; the result then ends every line with CR LF.

#include "common/Parser.h"

class CParserPureText : public CParser
{
public:
    explicit CParserPureText(BOOL suppressEmptyLines);
    ~CParserPureText() override;

    // Switch off: CParser::Parse of the whole text. Switch on: the line-wise fill described
    // above; the replacements and resolved counters are the sums over the lines.
    std::u16string Parse(std::u16string_view text);

private:
    BOOL m_suppressEmptyLines;
};
