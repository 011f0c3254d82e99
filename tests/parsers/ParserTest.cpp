// The template parsers without a directory: replacement entries, the clock and the message's
// attachments.

#include "common/Parser.h"
#include "common/Job.h"
#include "common/MessageAttachments.h"
#include "common/ParserHtml.h"
#include "common/ParserPureText.h"
#include "common/Replacements.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

namespace
{
std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    for (const char16_t c : text)
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

CReplacements Table(std::initializer_list<std::tuple<std::string, std::string, int>> entries)
{
    CReplacements table;
    for (const auto& [key, replacement, flag] : entries)
        table.Set(key, replacement, flag);
    return table;
}

// A parser that has nothing but an active entry that never matches, so it resolves the tokens
// that need neither the sender nor the message.
void GiveInertTable(CParser& parser)
{
    parser.LoadReplacements(Table({{"\x01", "", 1}}));
}

std::string LocalNow(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64] = {};
    std::strftime(buffer, sizeof(buffer), format, &local);
    return buffer;
}

TEST(Parser, WithNothingToFillEveryTextComesBackUnchanged)
{
    CParser parser;
    const std::u16string text = u"%%DATUMZEIT%% %%ATTACHMENT_ANZAHL%% Gr\u00FC\u00DFe";
    EXPECT_EQ(parser.Parse(text), text);
    EXPECT_EQ(parser.GetReplacementsCount(), 0u);
    EXPECT_EQ(parser.GetResolvedCount(), 0u);
    // Inactive entries only: still nothing to fill.
    parser.LoadReplacements(Table({{"GmbH", "AG", 0}}));
    EXPECT_EQ(parser.Parse(u"Firma GmbH %%DATUMZEIT%%"), u"Firma GmbH %%DATUMZEIT%%");
}

TEST(Parser, WithoutSenderOnlyClockAndAttachmentTokensResolve)
{
    CParser parser;
    GiveInertTable(parser);
    const std::u16string filled =
        parser.Parse(u"[%%ATTACHMENT_ANZAHL%%][%%ATTACHMENT_GROESSE%%][%%ATTACHMENT_LISTE%%]"
                     u"[%%VORNAME%%][%%VORNAMEKURZ%%][%%E-MAILLINK%%][%%FOO%%]");
    EXPECT_EQ(filled, u"[][][][%%VORNAME%%][%%VORNAMEKURZ%%][%%E-MAILLINK%%][%%FOO%%]");
    EXPECT_EQ(parser.GetResolvedCount(), 3u);
    EXPECT_EQ(parser.GetReplacementsCount(), 0u);

    const std::string before = LocalNow("%d.%m.%Y %H:%M");
    const std::string date = Narrow(parser.Parse(u"%%DATUMZEIT%%"));
    const std::string after = LocalNow("%d.%m.%Y %H:%M");
    EXPECT_TRUE(date == before || date == after) << date;
    EXPECT_EQ(parser.GetResolvedCount(), 1u);
    EXPECT_EQ(parser.GetReplacementsCount(), 1u);
}

TEST(Parser, ValidationCodeIsTheMinuteWrittenInOctal)
{
    CParser parser;
    GiveInertTable(parser);
    const std::string before = LocalNow("%d%m%Y%H%M");
    const std::string code = Narrow(parser.Parse(u"%%VALIDATION-CODE%%"));
    const std::string after = LocalNow("%d%m%Y%H%M");
    ASSERT_TRUE(std::regex_match(code, std::regex("[1-7][0-7]*"))) << code;
    char decimal[32] = {};
    std::snprintf(decimal, sizeof(decimal), "%012llu", std::stoull(code, nullptr, 8));
    EXPECT_TRUE(decimal == before || decimal == after) << decimal;
}

TEST(Parser, TokensAndReplacementsInTheScan)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* filled;
    };
    // Active entries "Fa" -> "X", "Fab" -> "Y", "%" -> "Prozent", "\xe4" -> "ae"; inactive
    // "GmbH" -> "AG".
    const Case cases[] = {
        {u"Fab", u"Xb"},                // the shorter search text sorts first and wins
        {u"Firma GmbH", u"Firma GmbH"}, // an inactive entry is not loaded
        {u"%%Fa%%", u"%%Fa%%"},         // no replacement inside a token
        {u"%%VORNAME", u"%%VORNAME"},   // an unclosed token is copied
        {u"50 % Fa", u"50 Prozent X"},  // a single "%" opens no token
        {u"%%%%", u"%%%Prozent"},       // "%%%" is a token, the last "%" is text again
        {u"F", u"F"},                   // a search text must end within the text
        // Text between the places where a search text may start is copied in runs: a run ends
        // at an 8-bit search text, and a unit that only shares its low byte (U+01E4 with
        // U+00E4) is text.
        {u"K\u00e4se \u01e4 Fa", u"Kaese \u01e4 X"},
    };
    CParser parser;
    parser.LoadReplacements(Table({{"Fa", "X", 1}, {"GmbH", "AG", 0}}));
    // A second load adds to the table without emptying it.
    parser.LoadReplacements(Table({{"Fab", "Y", 1}, {"%", "Prozent", 1}, {"\xe4", "ae", 1}}));
    for (const Case& c : cases)
    {
        EXPECT_EQ(parser.Parse(c.text), c.filled) << Narrow(c.text);
        EXPECT_EQ(parser.GetReplacementsCount(), 0u) << "replacement entries are not counted";
    }
}

TEST(Parser, EmptySearchTextOfADamagedRuleIsIgnored)
{
    CReplacements table;
    table[""] = "boom1";
    table["a"] = "b1";
    CParser parser;
    parser.LoadReplacements(table);
    EXPECT_EQ(parser.Parse(u"aXa"), u"bXb");
}

TEST(Parser, NewRuleHtmlTableTurnsUmlautsIntoEntities)
{
    CJob rule(nullptr);
    CParserHtml parser(TRUE);
    parser.SetHtmlMode(1);
    parser.LoadReplacements(rule.GetHtmlReplacements());
    EXPECT_EQ(parser.Parse(u"Gr\u00FC\u00DFe aus K\u00F6ln, \u00C4rger"),
              u"Gr&uuml;&szlig;e aus K&ouml;ln, &Auml;rger");
    // The plain-text entries of a new rule are all inactive.
    CParserPureText textParser(FALSE);
    textParser.LoadReplacements(rule.GetTextReplacements());
    EXPECT_EQ(textParser.Parse(u"K\u00F6ln"), u"K\u00F6ln");
}

TEST(Parser, AttachmentTokensListTheMessagesAttachments)
{
    CMessageAttachments attachments;
    attachments.SetCount(2);
    attachments.AddName("a.txt");
    attachments.AddName("b.pdf");
    CParser parser;
    parser.SetMessageAttachments(&attachments);

    parser.SetHtmlMode(1);
    EXPECT_EQ(parser.Parse(u"%%ATTACHMENT_ANZAHL%%: %%ATTACHMENT_LISTE%%%%ATTACHMENT_GROESSE%%"),
              u"2: a.txt<br>b.pdf");
    EXPECT_EQ(parser.GetResolvedCount(), 3u);
    EXPECT_EQ(parser.GetReplacementsCount(), 2u);
    parser.SetHtmlMode(0);
    EXPECT_EQ(parser.Parse(u"%%ATTACHMENT_LISTE%%"), u"a.txt\r\nb.pdf");

    // An attachment record without attachments still resolves: "0" and an empty list.
    CMessageAttachments none;
    parser.SetMessageAttachments(&none);
    EXPECT_EQ(parser.Parse(u"%%ATTACHMENT_ANZAHL%%[%%ATTACHMENT_LISTE%%]"), u"0[]");
}

TEST(Parser, UmlautTablesCountEveryReplacement)
{
    CParser parser;
    std::u16string text = u"\u00F6\u00E4\u00FC\u00DF\u00D6\u00C4\u00DC\u00FC";
    std::u16string html = text;
    parser.ReplaceUmlautsText(text);
    EXPECT_EQ(text, u"oeaeuessOeAeUeue");
    parser.ReplaceUmlautsHtml(html);
    EXPECT_EQ(html, u"&ouml;&auml;&uuml;&szlig;&Ouml;&Auml;&Uuml;&uuml;");
    EXPECT_EQ(parser.GetReplacementsCount(), 16u);
}
} // namespace
