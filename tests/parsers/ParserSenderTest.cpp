// The template parsers filling sender values from a real directory lookup.

#include "common/Parser.h"
#include "common/ParserHtml.h"
#include "common/ParserPureText.h"
#include "common/Replacements.h"
#include "tests/parsers/TestSender.h"

#include <gtest/gtest.h>

namespace
{
TEST(ParserSender, FillsTheSendersValues)
{
    // The fixture's sender data fills %%VORNAME%% with "Max", as the first expectation shows.
    const CMaxMuster max;
    CParser parser;
    parser.SetSenderData(&max.Data());
    EXPECT_EQ(parser.Parse(u"Hallo %%VORNAME%%!"), u"Hallo Max!");
    EXPECT_EQ(parser.GetResolvedCount(), 1u);
    // Both counts describe the last Parse call only: here one token was found and one value was
    // put in.
    EXPECT_EQ(parser.GetReplacementsCount(), 1u);

    // Placeholders are case-sensitive, and staff is never filled.
    EXPECT_EQ(parser.Parse(u"%%Vorname%% %%MITARBEITER%% %%FOO%%"), u"%%Vorname%% %%MITARBEITER%% %%FOO%%");
    // The counters start again with each Parse, so a text whose tokens all stay as they are
    // reports zero.
    EXPECT_EQ(parser.GetResolvedCount(), 0u);
    // Other lists keep their TABs.
    EXPECT_EQ(parser.Parse(u"%%proxyAddresses%%").find(u'\t'), 27u);
}

TEST(ParserSender, DerivedValuesInTextAndHtml)
{
    struct Case
    {
        const char* attribute;
        const char* value;
        const char16_t* token;
        const char16_t* text;
        const char16_t* html;
    };
    const Case cases[] = {
        {"givenName", "  Max ", u"%%VORNAMEKURZ%%", u"M.", u"M."},
        {"givenName", "\xC3\x96zlem", u"%%VORNAMEKURZ%%", u"\u00D6.", u"\u00D6."}, // initials keep umlauts
        {"sn", "Sender", u"%%E-MAILLINK%%", u"mailto:sender@firma.local",
         u"<a href='mailto:sender@firma.local' title='mailto:sender@firma.local'>sender@firma.local</a>"},
        {"wWWHomePage", " www.Firma.local\t", u"%%WEBSEITELINK%%", u"http://www.Firma.local",
         u"<a href='http://www.Firma.local' title='http://www.Firma.local'>www.Firma.local</a>"},
        {"wWWHomePage", "HTTPS://Host.local/Pfad", u"%%WEBSEITELINK%%", u"https://host.local/pfad",
         u"<a href='https://host.local/pfad' title='https://host.local/pfad'>HTTPS://Host.local/Pfad</a>"},
    };
    for (const Case& c : cases)
    {
        const CTestSender sender(CLdifAttributes{{c.attribute, c.value}});
        CParser parser;
        parser.SetSenderData(&sender.Data());
        parser.SetReplaceUmlauts(1); // never applied to derived values
        parser.SetHtmlMode(0);
        EXPECT_EQ(parser.Parse(c.token), c.text) << c.value;
        parser.SetHtmlMode(1);
        EXPECT_EQ(parser.Parse(c.token), c.html) << c.value;
        // The HTML form puts the value into the link more than once, yet the count still reports
        // one.
        EXPECT_EQ(parser.GetReplacementsCount(), 1u) << c.value;
    }
}

TEST(ParserSender, EmptyValuesResolveToNothing)
{
    const CTestSender sender(CLdifAttributes{{"sn", "Muster"}});
    CParser parser;
    parser.SetSenderData(&sender.Data());
    // The sender has an address but no first name, web page or telephone number.
    EXPECT_EQ(parser.Parse(u"[%%VORNAMEKURZ%%][%%E-MAILLINK%%][%%WEBSEITELINK%%][%%RUFNUMMER%%]"),
              u"[][mailto:sender@firma.local][][]");
    // All four tokens count as resolved, but only the e-mail link, the one with a value, counts as
    // a replacement.
    EXPECT_EQ(parser.GetResolvedCount(), 4u);
    EXPECT_EQ(parser.GetReplacementsCount(), 1u);
}

TEST(ParserSender, DelegatesBecomeLines)
{
    // Each delegate is its own directory entry, found through the DN listed in the sender's
    // publicDelegates values; the output shows one line per delegate, made from its displayName.
    const std::string delegates =
        LdifEntry("CN=A,DC=firma,DC=local", {{"displayName", "A"}, {"mail", "a@x"}}) +
        LdifEntry("CN=B,DC=firma,DC=local", {{"displayName", "B"}, {"mail", "b@x"}});
    const CTestSender sender(
        {{"publicDelegates", "CN=A,DC=firma,DC=local"}, {"publicDelegates", "CN=B,DC=firma,DC=local"}},
        delegates);
    CParser parser;
    parser.SetSenderData(&sender.Data());
    parser.SetHtmlMode(1);
    // HTML mode joins the delegates with "<br>"; text mode, below, joins them with CR LF.
    EXPECT_EQ(parser.Parse(u"%%STELLVERTRETER%%"), u"A<br>B");
    parser.SetHtmlMode(0);
    EXPECT_EQ(parser.Parse(u"%%STELLVERTRETER%%"), u"A\r\nB");
}

TEST(ParserSender, UmlautSwitchReplacesInDirectoryValuesAndCounts)
{
    const CTestSender sender(CLdifAttributes{{"sn", "M\xC3\xBCller"}});
    CParser parser;
    parser.SetSenderData(&sender.Data());
    EXPECT_EQ(parser.Parse(u"%%NACHNAME%%"), u"M\u00FCller");
    parser.SetReplaceUmlauts(1);
    EXPECT_EQ(parser.Parse(u"%%NACHNAME%%"), u"Mueller");
    // The count of two includes the single umlaut "ü" that became "ue".
    EXPECT_EQ(parser.GetReplacementsCount(), 2u);
    parser.SetHtmlMode(1);
    // With the same switch on, HTML mode writes the umlaut as an entity rather than as two
    // letters.
    EXPECT_EQ(parser.Parse(u"%%NACHNAME%%"), u"M&uuml;ller");
}

TEST(ParserSender, HtmlParserTurnsLineBreaksOfAddressAndNotesIntoBreaks)
{
    const CTestSender sender(CLdifAttributes{{"streetAddress", "Hauptstr. 1\r\nHinterhaus"},
                                             {"info", "Zeile 1\nZ\xC3\xB6ile 2"},
                                             {"description", "eins\r\nzwei"}});
    // With TRUE, the line breaks in the street and note values become "<BR>", both CR LF and a
    // lone LF, while the description keeps its CR LF.
    CParserHtml on(TRUE);
    on.SetSenderData(&sender.Data());
    on.SetHtmlMode(1);
    EXPECT_EQ(on.Parse(u"%%STRASSE%%|%%ANMERKUNG%%|%%BESCHREIBUNG%%"),
              u"Hauptstr. 1<BR>Hinterhaus|Zeile 1<BR>Z\u00F6ile 2|eins\r\nzwei");
    // The umlaut switch still applies to the value after its breaks have become "<BR>".
    on.SetReplaceUmlauts(1);
    EXPECT_EQ(on.Parse(u"%%ANMERKUNG%%"), u"Zeile 1<BR>Z&ouml;ile 2");

    CParserHtml off(FALSE);
    off.SetSenderData(&sender.Data());
    EXPECT_EQ(off.Parse(u"%%STRASSE%%"), u"Hauptstr. 1\r\nHinterhaus");

    // Without sender data both stay tokens, like every sender placeholder.
    CParserHtml noSender(TRUE);
    // An inert table gives the parser one active entry, so it does run, yet without sender data
    // the street token stays.
    noSender.SetMessageAttachments(nullptr);
    CReplacements inert;
    inert.Set("\x01", "", 1);
    noSender.LoadReplacements(inert);
    EXPECT_EQ(noSender.Parse(u"%%STRASSE%%"), u"%%STRASSE%%");
}

TEST(ParserSender, PlainTextDropsLinesOfEmptyValuesOnly)
{
    const CTestSender sender(CLdifAttributes{{"facsimileTelephoneNumber", "123"}});
    const std::u16string text = u"Max Muster\nTel: %%RUFNUMMER%%\nFax: %%FAX%%";

    // With TRUE, the "Tel: " line goes because its only value is empty. The remaining lines are
    // written with CR LF, even the last one, which had no break.
    CParserPureText suppressing(TRUE);
    suppressing.SetSenderData(&sender.Data());
    EXPECT_EQ(suppressing.Parse(text), u"Max Muster\r\nFax: 123\r\n");
    // Two tokens resolved, but only the fax number counts as a replacement.
    EXPECT_EQ(suppressing.GetReplacementsCount(), 1u);
    EXPECT_EQ(suppressing.GetResolvedCount(), 2u);
    // A line made only of an empty value stays as an empty line; empty lines stay; CR LF and a
    // last line without its break come out with CR LF.
    EXPECT_EQ(suppressing.Parse(u"A\r\n%%POSITION%%\r\n\r\n%%RUFNUMMER%% %%FAX%%\r\nB"),
              u"A\r\n\r\n\r\n 123\r\nB\r\n");
    // Every CR goes, wherever it stands; a rest behind the last LF that is only CR is no line.
    EXPECT_EQ(suppressing.Parse(u"A\rB\r\r\n%%FAX%%\r\n\r"), u"AB\r\n123\r\n");

    CParserPureText keeping(FALSE);
    keeping.SetSenderData(&sender.Data());
    // With FALSE, the empty value leaves "Tel: " in place, and the LF breaks stay as they were,
    // with no break added at the end.
    EXPECT_EQ(keeping.Parse(text), u"Max Muster\nTel: \nFax: 123");
}
} // namespace
