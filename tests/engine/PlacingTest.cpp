// Placing a finished disclaimer into a body: marker and position modes, end placing, the
// searches behind them. The rule is a new rule with its markers and tables set per case.

#include "common/Job.h"
#include "engine/BodySearch.h"
#include "engine/SMTPSinkProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One placing case: the rule settings to apply, the body before placing, and the exact body
// expected with "[D]" as the disclaimer.
struct PlacingCase
{
    const char* name;
    // Turns on marker mode; false means position mode, where a typed @@DISCLAIMER@@ decides.
    bool beforeMarker;
    // Feeds both the text and the HTML line-break option, so one case tests them the same way.
    bool lineBreak;
    // Phrases are tried in list order, and the first one found in the body decides, even if a
    // later phrase occurs earlier.
    std::vector<std::string> markers;
    std::u16string body;
    std::u16string expected;
};

class PlacingTest : public ::testing::Test
{
protected:
    // The rule is built without a parent. The processor keeps its own reference to it, so later
    // setter calls affect the next insertion without setting the rule again.
    PlacingTest() : m_rule(new CJob(nullptr))
    {
        // Empty tables: the phrases are searched as written unless a case sets a table.
        m_rule->SetTextReplacements({});
        m_rule->SetHtmlReplacements({});
        m_processor.SetRule(m_rule);
    }

    // Sets only the marker list of the kind being tested; the other kind keeps whatever an earlier
    // case left.
    void Configure(const PlacingCase& c, bool html)
    {
        m_rule->SetInsertAtText(c.beforeMarker);
        CJobExtendedOptions options;
        options.SetTextLineBreak(c.lineBreak);
        options.SetHtmlLineBreak(c.lineBreak);
        m_rule->SetExtendedOptions(options);
        if (html)
            m_rule->SetHtmlMarkers(c.markers);
        else
            m_rule->SetTextMarkers(c.markers);
    }

    CRefCountPtr<CJob> m_rule;
    CSMTPSinkProcessor m_processor;
};
} // namespace

TEST_F(PlacingTest, PlainTextBodies)
{
    // Text cases. Without a marker, end placing removes one trailing CR LF unless the line-break
    // flag is on: "Hello\r\n\r\n" becomes "Hello\r\n[D]".
    const std::vector<PlacingCase> cases = {
        {"marker found, line stays",
         true,
         false,
         {"-----Original Message-----"},
         u"Hi\r\n-----Original Message-----\r\nold",
         u"Hi\r\n[D]-----Original Message-----\r\nold"},
        {"first phrase of the list decides",
         true,
         false,
         {"Von:", "-----Original Message-----"},
         u"-----Original Message-----\r\nVon: x",
         u"-----Original Message-----\r\n[D]Von: x"},
        {"phrase compares ASCII letters without case",
         true,
         false,
         {"-----ORIGINAL MESSAGE-----"},
         u"a-----Original Message-----",
         u"a[D]-----Original Message-----"},
        {"non-ASCII letters compare exactly", true, false, {"\xDC"}, u"\u00fcber", u"\u00fcber[D]"},
        {"empty phrase goes to the start", true, false, {""}, u"Hello", u"[D]Hello"},
        {"marker mode removes the typed position",
         true,
         false,
         {"Von:"},
         u"a @@DISCLAIMER@@ b\r\nVon: x",
         u"a  b\r\n[D]Von: x"},
        {"no phrase found: end placing", true, false, {"zzz"}, u"Hello\r\n", u"Hello[D]"},
        {"no marker: end placing drops one CR LF", true, false, {"zzz"}, u"Hello\r\n\r\n", u"Hello\r\n[D]"},
        {"no marker: flag on keeps the CR LF", true, true, {"zzz"}, u"Hello\r\n", u"Hello\r\n[D]"},
        {"position mode replaces the first position only",
         false,
         false,
         {"Hello"},
         u"a@@DISCLAIMER@@b@@DISCLAIMER@@",
         u"a[D]b@@DISCLAIMER@@"},
        {"position mode without position appends", false, false, {}, u"Hello\r\n", u"Hello[D]"},
    };
    for (const PlacingCase& c : cases)
    {
        Configure(c, false);
        EXPECT_EQ(m_processor.InsertIntoTextBody(c.body, u"[D]"), c.expected) << c.name;
    }
}

TEST_F(PlacingTest, HtmlBodies)
{
    // HTML cases. With the flag, the disclaimer gets "<br>" before it and after it. Without a
    // marker it goes in front of "</body>", found without regard to case. The first "#" sits in a
    // colour value and is passed over. Removing "@@DISCLAIMER@@" from "</@@DISCLAIMER@@body>"
    // leaves "</body>", which is then found as the end tag.
    const std::vector<PlacingCase> cases = {
        {"marker: break, disclaimer, break",
         true,
         true,
         {"<BR>-----Original Message-----<BR>"},
         u"x<br>-----Original Message-----<br>y",
         u"x<br>[D]<br><br>-----Original Message-----<br>y"},
        {"marker without flag: only the break after", true, false, {"<hr>"}, u"x<hr>y", u"x[D]<br><hr>y"},
        {"hash passes over colour values",
         true,
         false,
         {"#"},
         u"<font COLOR=#FF0000>a</font># b",
         u"<font COLOR=#FF0000>a</font>[D]<br># b"},
        {"end tag in capitals", true, true, {"zzz"}, u"<BODY>x</BODY>", u"<BODY>x<br>[D]<br></BODY>"},
        {"no end tag: appended with no break after", true, true, {"zzz"}, u"x", u"x<br>[D]"},
        {"marker mode removes the typed position",
         true,
         false,
         {"zzz"},
         u"<body>a@@DISCLAIMER@@</body>",
         u"<body>a[D]<br></body>"},
        {"taking out the typed position makes the end tag",
         true,
         false,
         {"zzz"},
         u"<body>a</@@DISCLAIMER@@body>",
         u"<body>a[D]<br></body>"},
        {"a first end tag without room is none", true, false, {"zzz"}, u"<p>x</p></bo", u"<p>x</p></bo[D]"},
        {"position mode: no breaks whatever the flag",
         false,
         true,
         {},
         u"<body>a@@disclaimer@@b</body>",
         u"<body>a[D]b</body>"},
        {"position mode without position: end tag",
         false,
         false,
         {},
         u"<body>a</body>",
         u"<body>a[D]<br></body>"},
    };
    for (const PlacingCase& c : cases)
    {
        Configure(c, true);
        EXPECT_EQ(m_processor.InsertIntoHtmlBody(c.body, u"[D]"), c.expected) << c.name;
    }
}

TEST_F(PlacingTest, EmptyDisclaimerStillBringsItsBreaksAndRemovals)
{
    // A null disclaimer still removes the typed position and still adds both breaks, so
    // "<body>@@DISCLAIMER@@</body>" becomes "<body><br><br></body>".
    Configure({"", true, true, {"zzz"}, u"", u""}, true);
    EXPECT_EQ(m_processor.InsertIntoHtmlBody(u"<body>@@DISCLAIMER@@</body>", nullptr),
              u"<body><br><br></body>");
    Configure({"", true, false, {"zzz"}, u"", u""}, false);
    // End placing still drops the trailing CR LF when there is nothing to insert.
    EXPECT_EQ(m_processor.InsertIntoTextBody(u"Hello\r\n", nullptr), u"Hello");
}

TEST_F(PlacingTest, PhrasesSeeTheGlobalReplacements)
{
    CReplacements table;
    table.Set("Message", "Nachricht", 1);
    m_rule->SetTextReplacements(table);
    // The active table turns the phrase into "-----Original Nachricht-----" before the search, so
    // it matches the body, which holds that form.
    Configure({"", true, false, {"-----Original Message-----"}, u"", u""}, false);
    EXPECT_EQ(m_processor.InsertIntoTextBody(u"a\r\n-----Original Nachricht-----", u"[D]"),
              u"a\r\n[D]-----Original Nachricht-----");

    // A table whose entries are all off leaves the phrase as it is.
    CReplacements inactive;
    inactive.Set("Message", "Nachricht", 0);
    m_rule->SetTextReplacements(inactive);
    // Configure is not called again, so the marker list from the first check is still set; only
    // the table changes.
    EXPECT_EQ(m_processor.InsertIntoTextBody(u"a\r\n-----Original Message-----", u"[D]"),
              u"a\r\n[D]-----Original Message-----");
}

TEST(BodySearchTest, Positions)
{
    // Returns the index of the ">" that closes the body start tag: "<html><body>" is 12 characters
    // long, so the result is 11.
    EXPECT_EQ(FindBodyTagEnd(u"<html><body>"), 11);
    EXPECT_EQ(FindBodyTagEnd(u"<BODY>"), 5);
    EXPECT_EQ(FindBodyTagEnd(u"<html>text"), -1);
    // A start tag with no closing ">" counts as not found.
    EXPECT_EQ(FindBodyTagEnd(u"<body lang=DE"), -1);
    // Returns the index of the "<" that starts "</body>".
    EXPECT_EQ(FindBodyEndTag(u"abc</body>"), 3);
    EXPECT_EQ(FindBodyEndTag(u"abc</bod"), -1); // no room for the whole end tag
    // The typed position is found without regard to case and reported by the index of its first
    // "@".
    EXPECT_EQ(FindDisclaimerMarker(u"x@@Disclaimer@@"), 1);
    // "@@DISCLAIMER@" lacks the last "@", so it is not the typed position.
    EXPECT_EQ(FindDisclaimerMarker(u"@@DISCLAIMER@"), -1);
}

TEST(AddressPatternTest, DomainPatterns)
{
    struct Case
    {
        const char* value;
        const char* pattern;
        bool expected;
    };
    // Without a star the whole value must match, without regard to case. A leading star matches
    // any prefix, so "badexample.com" matches "*example.com", while "*.example.com" needs the dot.
    // A trailing star matches a prefix. "ex*le.com" does not match here. An empty value does not
    // match even "*".
    const Case cases[] = {
        {"EXAMPLE.com", "example.com", true},
        {"sub.example.com", "example.com", false},
        {"usera@sub.example.com", "*example.com", true},
        {"usera@badexample.com", "*example.com", true},
        {"usera@sub.example.com", "*.example.com", true},
        {"usera@example.com", "*.example.com", false},
        {"example.org", "exa*", true},
        {"example.com", "ex*le.com", false},
        {"anything", "*", true},
        {"x@example.com", "*ab*cd", false},
        {"x@abcd", "*ab*cd", true},
        {"", "*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSMTPSinkProcessor::MatchAddressPattern(c.value, c.pattern), c.expected)
            << c.value << " ~ " << c.pattern;
}
