/*
 * Handles "%%STRASSE%%" and "%%ANMERKUNG%%" itself and passes every other token to CParser: the
 * sender's value, with umlauts replaced when switched on and, under the line-break switch, each LF
 * turned into "<BR>" and each CR dropped.
 */
#include "common/ParserHtml.h"

CParserHtml::CParserHtml(BOOL lineBreaksAsHtml) : m_lineBreaksAsHtml(lineBreaksAsHtml) {}

CParserHtml::~CParserHtml() = default;

bool CParserHtml::ResolvePlaceholder(const std::u16string& token, std::u16string& value)
{
    if (token != u"%%STRASSE%%" && token != u"%%ANMERKUNG%%")
        return CParser::ResolvePlaceholder(token, value);

    value.clear();
    // Without sender data or a value, the token stays as written.
    if (!GetSenderValue(token == u"%%STRASSE%%" ? "%%STRASSE%%" : "%%ANMERKUNG%%", value))
        return false;
    if (GetReplaceUmlauts())
        ReplaceUmlautsOfMode(value);
    if (m_lineBreaksAsHtml)
    {
        std::u16string withBreaks;
        // "Main St\r\nFloor 2" becomes "Main St<BR>Floor 2".
        for (const char16_t c : value)
        {
            if (c == u'\n')
                withBreaks += u"<BR>";
            else if (c != u'\r')
                withBreaks.push_back(c);
        }
        value = std::move(withBreaks);
    }
    return true;
}
