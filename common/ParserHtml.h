#pragma once
// The parser of HTML templates. With its line-break switch on, the line breaks inside the
// directory values of "%%STRASSE%%" and "%%ANMERKUNG%%" become "<BR>", so an address of several
// lines keeps them in HTML. HTML texts are filled with CParser::Parse.

#include "common/Parser.h"

class CParserHtml : public CParser
{
public:
    explicit CParserHtml(BOOL lineBreaksAsHtml);
    ~CParserHtml() override;

    bool ResolvePlaceholder(const std::u16string& token, std::u16string& value) override;

private:
    BOOL m_lineBreaksAsHtml;
};
