// The rule record and its members: defaults, sets, replacement tables, dates, and the record
// written and read back.

#include "RulesTestSupport.h"

#include "common/Job.h"
#include "common/VYRDateValue.h"

#include <gtest/gtest.h>

namespace
{
// Wraps a new user in the ref-counted pointer that the sets take.
CRefCountPtr<CUser> User(const char* key, const char* address)
{
    return CRefCountPtr<CUser>(new CUser(key, address));
}

// Lists each user as name and address joined by "|", in the set's own order, so a test can check
// both the order and which entries were kept.
std::vector<std::string> Keys(const CUsers& users)
{
    std::vector<std::string> keys;
    for (const auto& user : users)
        keys.push_back(user->Key() + "|" + user->SecondString());
    return keys;
}
} // namespace

TEST(RuleRecord, NewRuleAppliesToNoSenderAndUsesTheModuleFolderAndTheWindows1252Defaults)
{
    TestModuleFolder folder;
    CJob job(folder.Module());
    // The default template paths lie in a Templates folder under the module's folder.
    const std::string templates = folder.Path().string() + "/Templates/";

    EXPECT_EQ(1, job.GetActive());
    EXPECT_EQ("", job.GetName());
    EXPECT_EQ(1, job.GetUseTextDisclaimer());
    EXPECT_EQ(1, job.GetUseHtmlDisclaimer());
    EXPECT_EQ(1, job.GetInsertAtText());
    EXPECT_EQ(CJob::SenderSelectionUnitsAndSenders, job.GetSenderSelection());
    EXPECT_TRUE(job.GetOrgUnits()->empty());
    EXPECT_TRUE(job.GetSenders()->empty());
    EXPECT_TRUE(job.GetExcludedSenders()->empty());
    // ORing the six switches checks that all of them are 0 in one expectation.
    EXPECT_EQ(0, job.GetExcludeSenders() | job.GetExcludeBySubject() | job.GetExcludeByBody() |
                     job.GetExcludeRecipientDomains() | job.GetUseValidity() | job.GetAttachFile());

    EXPECT_EQ(templates + "VYRDisclaimerTemplate.txt", job.GetTextTemplate());
    EXPECT_EQ(templates + "VYRDisclaimerTemplate_top.txt", job.GetTextTemplateTop());
    EXPECT_EQ(templates + "VYRDisclaimerTemplate.html", job.GetHtmlTemplate());
    EXPECT_EQ(templates + "VYRDisclaimerTemplate_top.html", job.GetHtmlTemplateTop());

    // Only some markers are checked here; the full default lists are spelled out in the
    // written-layout test below.
    const CStrVector<0> textMarkers = job.GetTextMarkers();
    ASSERT_EQ(4u, textMarkers.size());
    EXPECT_EQ("-----Urspr\xFCngliche Nachricht-----", textMarkers[0]);
    EXPECT_EQ(std::string(32, '_'), textMarkers[2]);
    const CStrVector<0> htmlMarkers = job.GetHtmlMarkers();
    ASSERT_EQ(6u, htmlMarkers.size());
    EXPECT_EQ("<BR>-----Urspr\xFCngliche Nachricht-----<BR>", htmlMarkers[1]);
    EXPECT_EQ("<BLOCKQUOTE", htmlMarkers[5]);

    // Get splits the stored value into text and flag. The text defaults have the flag off and the
    // HTML defaults have it on, matching the trailing 0 and 1 in the written maps.
    std::string text;
    bool active = true;
    ASSERT_TRUE(job.GetTextReplacements().Get("\xDF", text, active));
    EXPECT_EQ("ss", text);
    EXPECT_FALSE(active);
    ASSERT_TRUE(job.GetHtmlReplacements().Get("\xD6", text, active));
    EXPECT_EQ("&Ouml;", text);
    EXPECT_TRUE(active);
    // Seven entries each, one per key in the written maps.
    EXPECT_EQ(7u, job.GetTextReplacements().size());
    EXPECT_EQ(7u, job.GetHtmlReplacements().size());

    const CJobExtendedOptions options = job.GetExtendedOptions();
    // All five extended options default to on.
    EXPECT_TRUE(options.GetTextLineBreak() && options.GetHtmlLineBreak() && options.GetSuppressEmptyLines() &&
                options.GetInlineImages() && options.GetHtmlBreaksInValues());
}

TEST(RuleRecord, UserSetKeepsOneUserPerNameButEveryUserWithoutName)
{
    CUsers users;
    // Names compare without regard to case, so this insert with the same name is dropped and the
    // first address stays.
    users.insert(User("example.com/Sales/Anna", "anna@example.com"));
    users.insert(User("EXAMPLE.COM/sales/anna", "other@example.com")); // same name in other case
    users.insert(User("", "b@example.com"));
    users.insert(User("", "a@example.com"));
    users.insert(User("", "A@EXAMPLE.COM")); // same address in other case

    // Nameless users sort before named ones, and among themselves by address.
    EXPECT_EQ((std::vector<std::string>{"|a@example.com", "|b@example.com",
                                        "example.com/Sales/Anna|anna@example.com"}),
              Keys(users));
}

TEST(RuleRecord, FindLooksAtNamesFirstThenAddressesAndTakesAnEmptyNameForTheUserWithoutOne)
{
    CUsers users;
    users.insert(User("example.com/Sales/Anna", "anna@example.com"));
    users.insert(User("example.com/Sales/Carl", ""));

    // Find tries names first, then addresses, both without regard to case.
    EXPECT_EQ("example.com/Sales/Anna", users.Find("EXAMPLE.com/sales/ANNA")->Key());
    EXPECT_EQ("example.com/Sales/Anna", users.Find("Anna@Example.COM")->Key());
    EXPECT_FALSE(users.Find("nobody@example.com"));
    // A sender that the directory does not know has an empty name: a user with a name but no
    // address does not take it, a user without a name does.
    EXPECT_FALSE(users.Find(""));
    users.insert(User("", "bob@example.com"));
    EXPECT_EQ("bob@example.com", users.Find("BOB@example.com")->SecondString());
    // Once a nameless user exists, an empty search matches it.
    EXPECT_EQ("bob@example.com", users.Find("")->SecondString());

    COrgUnits units;
    // Units take one entry per name regardless of case, and the first one inserted stays.
    units.insert(CRefCountPtr<COrgUnit>(new COrgUnit("example.com/Sales", "OU=Sales,DC=example,DC=com")));
    units.insert(CRefCountPtr<COrgUnit>(new COrgUnit("Example.com/SALES", "other")));
    EXPECT_EQ(1u, units.size());
    EXPECT_EQ("OU=Sales,DC=example,DC=com", units.Find("EXAMPLE.COM/sales")->SecondString());
    EXPECT_FALSE(units.Find("OU=Sales,DC=example,DC=com")); // units are found by name only
    EXPECT_FALSE(units.Find(""));
}

TEST(RuleRecord, UserAndUnitDisplayForms)
{
    // The display name is the part after the last slash and the container is the part before it. A
    // null address reads back as empty.
    CUser user("example.com/Sales/Support/Anna", nullptr);
    EXPECT_EQ("Anna", user.GetDisplayName());
    EXPECT_EQ("example.com/Sales/Support", user.GetContainer());
    EXPECT_EQ("", user.GetSmtpAddress());
    // Units take the same last segment as their display name.
    EXPECT_EQ("Berlin", COrgUnit("example.com/Sales/Berlin", "dn").GetDisplayName());
}

TEST(RuleRecord, AddAttachmentTrimsAndSkipsEmptyAndListedPaths)
{
    CJob job(VYR_THIS_MODULE);
    // Spaces and tabs are trimmed. A path that equals a listed one without regard to case is
    // skipped, and so is one that trims to nothing; the order of the rest is kept.
    job.AddAttachment("  /srv/files/Terms.pdf\t");
    job.AddAttachment("/SRV/FILES/terms.PDF");
    job.AddAttachment("   ");
    job.AddAttachment("/srv/files/Map.pdf");
    EXPECT_EQ((CStrVector<0>(std::vector<std::string>{"/srv/files/Terms.pdf", "/srv/files/Map.pdf"})),
              job.GetAttachments());
}

TEST(RuleRecord, NameAndMainTemplatesAreTrimmed)
{
    CJob job(VYR_THIS_MODULE);
    // Trimming also removes tabs and line ends, not only spaces.
    job.SetName("  Sales \t");
    job.SetTextTemplate(" /t/a.txt ");
    job.SetHtmlTemplate("\t/t/a.html\r\n");
    EXPECT_EQ("Sales", job.GetName());
    EXPECT_EQ("/t/a.txt", job.GetTextTemplate());
    EXPECT_EQ("/t/a.html", job.GetHtmlTemplate());
}

TEST(RuleRecord, ReplacementGetSplitsOffTheFlagCharacter)
{
    CReplacements table;
    // Set stores the text with the flag appended as a "0" or "1" character, and Get splits it off
    // again.
    table.Set("\xF6", "oe", 0);
    table.Set("x", "", 1);
    table.Set("empty", "", 0);
    // An entry written directly with an empty value has no flag character, so Get treats it as
    // missing and leaves text as it was.
    table["broken"] = "";

    std::string text = "unchanged";
    bool active = true;
    ASSERT_TRUE(table.Get("\xF6", text, active));
    EXPECT_EQ("oe", text);
    EXPECT_FALSE(active);
    ASSERT_TRUE(table.Get("x", text, active));
    EXPECT_EQ("", text);
    EXPECT_TRUE(active);

    text = "unchanged";
    EXPECT_FALSE(table.Get("missing", text, active));
    EXPECT_FALSE(table.Get("broken", text, active));
    EXPECT_EQ("unchanged", text);

    // Set on an existing key overwrites it; the stored value is the text plus the flag.
    table.Set("\xF6", "o", 1); // replaces
    EXPECT_EQ("o1", table.at("\xF6"));
}

TEST(RuleRecord, ReplacementMapReadSplitsAtTheFirstSemicolonAndKeepsTheFirstOfEqualKeys)
{
    TestModuleFolder folder;
    // A key whose value holds more semicolons, an entry with no semicolon, a repeated key, and an
    // empty key.
    auto archive = LoadArchive(folder, Bytes().Map({"a;b;c1", "plain", "a;second1", ";1"}).Get());
    CReplacements table;
    table["old"] = "x0";
    // Read replaces what the table held, so "old" disappears.
    table.Read(*archive);

    // "a" keeps its first value with its inner semicolon. "plain" becomes a key with an empty
    // value, and ";1" gives an empty key.
    EXPECT_EQ((CReplacements{{"", "1"}, {"a", "b;c1"}, {"plain", ""}}), table);
}

TEST(RuleRecord, CompoundReadsWithCountsBeyondTheDataReadNothing)
{
    TestModuleFolder folder;
    // Each claims 2^31 entries: no loop over them, no allocation for them, and the target keeps
    // what it held.
    const std::string huge = Bytes().Dword(0x80000000u).Get();
    {
        // The huge count comes after a first dword and is followed by a single key and value, far
        // short of what it claims.
        auto archive = LoadArchive(folder, Bytes().Dword(1).Raw(huge).String("k").String("v").Get());
        CUsers users;
        users.insert(CRefCountPtr<CUser>(new CUser("firma.local/Vertrieb/Max", "max@firma.local")));
        users.Read(*archive);
        // The read gives up without clearing the set, so the user inserted before stays.
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ((*users.begin())->Key(), "firma.local/Vertrieb/Max");
        archive = LoadArchive(folder, Bytes().Dword(1).Raw(huge).String("k").String("v").Get());
        COrgUnits units;
        units.insert(CRefCountPtr<COrgUnit>(new COrgUnit("firma.local/Vertrieb", "OU=Vertrieb")));
        units.Read(*archive);
        EXPECT_EQ(units.size(), 1u);
    }
    {
        // Here the table's count itself is huge and a single entry follows.
        auto archive = LoadArchive(folder, Bytes().Dword(0x7FFFFFFFu).String("k;v1").Get());
        CReplacements table{{"a", "b1"}};
        table.Read(*archive);
        // The table keeps its entry instead of being cleared or taking the one entry present.
        EXPECT_EQ((CReplacements{{"a", "b1"}}), table);
    }
}

TEST(RuleRecord, ExtendedOptionsIgnoreTheBlockVersionAndReadFiveFlags)
{
    TestModuleFolder folder;
    // A block version of 7 comes before the five flag bytes, and the flags are still read in the
    // same order.
    auto archive = LoadArchive(folder, Bytes().Dword(7).Byte(0).Byte(1).Byte(0).Byte(1).Byte(0).Get());
    CJobExtendedOptions options;
    options.Read(*archive);
    EXPECT_FALSE(options.GetTextLineBreak());
    EXPECT_TRUE(options.GetHtmlLineBreak());
    EXPECT_FALSE(options.GetSuppressEmptyLines());
    EXPECT_TRUE(options.GetInlineImages());
    EXPECT_FALSE(options.GetHtmlBreaksInValues());
}

TEST(RuleRecord, DateValuesCompareAsDatesInTheLocalTimeZone)
{
    EXPECT_TRUE(CVYRDateValue(1, 1, 2027).IsLaterThan(CVYRDateValue(31, 12, 2026)));
    EXPECT_FALSE(CVYRDateValue(31, 12, 2026).IsLaterThan(CVYRDateValue(1, 1, 2027)));
    // Equal dates are not later.
    EXPECT_FALSE(CVYRDateValue(5, 3, 2026).IsLaterThan(CVYRDateValue(5, 3, 2026)));

    ScopedTimeZone berlin("Europe/Berlin");
    // 22:30 UTC on 31 March is already 1 April in Berlin (summer time, UTC+2).
    const LONGLONG lateMarch31Utc = 1806532200; // 2027-03-31T22:30:00Z
    EXPECT_EQ(CVYRDateValue(1, 4, 2027).GetValue(), CVYRDateValue::FromLocalTime(lateMarch31Utc).GetValue());
}

TEST(RuleRecord, ExpiryCountsTheLastValidDayInWholeAndOnlyWhenSwitchedOn)
{
    ScopedTimeZone berlin("Europe/Berlin");
    CJob job(VYR_THIS_MODULE);
    job.SetValidUntil(LocalTime(2027, 3, 28, 0, 0, 0)); // the day summer time begins
    // With validity off, a last day already past does not expire the rule.
    EXPECT_FALSE(job.IsExpiredAt(LocalTime(2027, 3, 29, 0, 0, 0)));

    job.SetUseValidity(1);
    // The whole last day stays valid through its last second, even on a day one hour short; only
    // the next midnight expires the rule.
    EXPECT_FALSE(job.IsExpiredAt(LocalTime(2027, 3, 28, 0, 0, 0)));
    EXPECT_FALSE(job.IsExpiredAt(LocalTime(2027, 3, 28, 23, 59, 59)));
    EXPECT_TRUE(job.IsExpiredAt(LocalTime(2027, 3, 29, 0, 0, 0)));
}

TEST(RuleRecord, NewRuleIsWrittenExactlyAsTheRecordLayoutSays)
{
    CJob job(VYR_THIS_MODULE);
    const std::string bytes = WrittenBytes(job);

    const std::string head = FromHex("04000000 45450000  04000000 09000000  04000000 01000000  01 00000000"
                                     "04000000 01000000");
    ASSERT_GE(bytes.size(), head.size());
    // The head is compared on its own so that a mismatch shows in the leading bytes; the full
    // record is compared at the end.
    EXPECT_EQ(head, bytes.substr(0, head.size()));

    // The current layout built by hand, record version 9. The templates come from the job's
    // getters because the default paths depend on the module folder.
    Bytes expected;
    expected.Dword(0x4545).Dword(9).Dword(1).String("");
    expected.Dword(1).String(job.GetTextTemplate()).String(job.GetTextTemplateTop());
    expected.Dword(1).String(job.GetHtmlTemplate()).String(job.GetHtmlTemplateTop());
    expected.Dword(1);
    expected.List(
        {"-----Urspr\xFCngliche Nachricht-----", "-----Original Message-----", std::string(32, '_'), "Von:"});
    expected.List({"<DIV class=OutlookMessageHeader", "<BR>-----Urspr\xFCngliche Nachricht-----<BR>",
                   "<BR>-----Urspr&uuml;ngliche Nachricht-----<BR>", "<BR>-----Original Message-----<BR>",
                   "<div style='border:none;border-top:solid #B5C4DF 1.0pt;padding:3.0pt 0cm 0cm 0cm'>",
                   "<BLOCKQUOTE"});
    // The attach switch, then all paths in one string.
    expected.Dword(0).String("");         // attachments
    expected.Dword(1).Dword(0);           // HTML umlauts before text umlauts
    expected.RecordSet({}).RecordSet({}); // units, senders
    expected.Dword(0).RecordSet({});      // excluded senders
    // Maps in the case-sensitive byte order of their keys: Ä Ö Ü ß ä ö ü.
    expected.Map({"\xC4;Ae0", "\xD6;Oe0", "\xDC;Ue0", "\xDF;ss0", "\xE4;ae0", "\xF6;oe0", "\xFC;ue0"});
    expected.Map({"\xC4;&Auml;1", "\xD6;&Ouml;1", "\xDC;&Uuml;1", "\xDF;&szlig;1", "\xE4;&auml;1",
                  "\xF6;&ouml;1", "\xFC;&uuml;1"});
    expected.Dword(0).Dword(0).List({}).List({});       // subject and body exclusion
    expected.Dword(0).String("");                       // recipient domains
    expected.Dword(0).Int64(0);                         // validity
    expected.Dword(0).String("").String("");            // dynamic files
    expected.String("").String("").String("").Dword(3); // sender field, domain, selection
    // The extended options block: a block version of 1, then five flags, all on as defaults.
    expected.Dword(1).Byte(1).Byte(1).Byte(1).Byte(1).Byte(1);
    EXPECT_EQ(expected.Get(), bytes);
}

TEST(RuleRecord, EveryFieldSurvivesAWriteAndRead)
{
    TestModuleFolder folder;
    CJob fresh(folder.Module());
    CJob changed(folder.Module());
    changed.SetActive(0);
    changed.SetName("Sales \xC4nderung");
    changed.SetUseTextDisclaimer(0);
    changed.SetTextTemplate("/t/text.txt");
    changed.SetTextTemplateTop("/t/text_top.txt");
    changed.SetUseHtmlDisclaimer(0);
    changed.SetHtmlTemplate("/t/main.html");
    changed.SetHtmlTemplateTop("/t/top.html");
    changed.SetInsertAtText(0);
    changed.SetTextMarkers(std::vector<std::string>{"--", ""});
    changed.SetHtmlMarkers(std::vector<std::string>{"<hr>"});
    changed.SetTextUmlauts(1);
    changed.SetHtmlUmlauts(0);
    CReplacements text;
    text.Set("a", "c;d", 1); // a value may hold semicolons, a key may not
    changed.SetTextReplacements(text);
    changed.SetHtmlReplacements(CReplacements());
    changed.SetAttachFile(1);
    changed.AddAttachment("/srv/a.pdf");
    changed.AddAttachment("/srv/b c.pdf");
    changed.GetOrgUnits()->insert(CRefCountPtr<COrgUnit>(new COrgUnit("example.com/Sales", "OU=Sales")));
    changed.GetSenders()->insert(User("example.com/Sales/Anna", "anna@example.com"));
    changed.SetExcludeSenders(1);
    changed.GetExcludedSenders()->insert(User("", "x@example.com"));
    changed.GetExcludedSenders()->insert(User("", "y@example.com"));
    changed.SetExcludeBySubject(1);
    changed.SetSubjectPhrases(std::vector<std::string>{"[secret]", "intern"});
    changed.SetExcludeByBody(1);
    changed.SetBodyPhrases(std::vector<std::string>{"NODISCLAIMER"});
    changed.SetExcludeRecipientDomains(1);
    changed.SetExcludedDomains(std::vector<std::string>{"@partner.example", "@other.example"});
    changed.SetUseValidity(1);
    // The value uses more than 32 bits, so the whole 64-bit item has to survive.
    changed.SetValidUntil(0x123456789ALL);
    changed.SetUseDynamicFiles(1);
    changed.SetDynamicTextFile("/d/text.txt");
    changed.SetDynamicHtmlFile("/d/text.html");
    changed.SetSenderFieldName("Abteilung");
    changed.SetSenderFieldPattern("*Sales*");
    changed.SetSenderDomain("*.example.com");
    changed.SetSenderSelection(CJob::SenderSelectionDirectoryField);
    CJobExtendedOptions options;
    options.SetTextLineBreak(false);
    options.SetInlineImages(false);
    changed.SetExtendedOptions(options);

    // Both a new rule and one with every field changed must read back equal. The read must use
    // exactly the written bytes, with none left over.
    for (const CJob* original : {&fresh, &changed})
    {
        auto archive = LoadArchive(folder, WrittenBytes(*original));
        CJob read(folder.Module());
        ASSERT_TRUE(read.Read(*archive));
        ExpectSameRule(*original, read);
        EXPECT_EQ(0u, archive->GetRemaining());
    }
}

TEST(RuleRecord, AttachmentPathsWithSemicolonsAreSplitOnRead)
{
    TestModuleFolder folder;
    CJob job(folder.Module());
    // Paths are written as one joined string, so a semicolon inside a path splits it on read.
    job.SetAttachments(std::vector<std::string>{"/srv/a;b.pdf", "/srv/c.pdf"});
    auto archive = LoadArchive(folder, WrittenBytes(job));
    CJob read(folder.Module());
    ASSERT_TRUE(read.Read(*archive));
    EXPECT_EQ((CStrVector<0>(std::vector<std::string>{"/srv/a", "b.pdf", "/srv/c.pdf"})),
              read.GetAttachments());
}

// A rule copied for one message shares the source's lists: neither a change of either rule nor a
// new read of the source may reach the other, nor the defaults that every new rule starts with.
TEST(RuleRecord, SharedListsStayAsTheyWereWhenEitherRuleChangesOrIsReadAnew)
{
    TestModuleFolder folder;
    CJob source(folder.Module());
    source.SetTextMarkers(std::vector<std::string>{"--"});
    CReplacements table;
    table.Set("a", "b", 1);
    source.SetHtmlReplacements(table);
    CJob copy(folder.Module());
    // From here the copy shares the source's marker lists and replacement tables.
    copy.ShareMarkersAndReplacementsOf(source);
    ExpectSameRule(source, copy);
    const CJob defaults(folder.Module());

    source.SetTextMarkers(std::vector<std::string>{"=="});
    source.SetHtmlReplacements(CReplacements());
    copy.SetHtmlMarkers(std::vector<std::string>{"<hr>"});
    CReplacements text = copy.GetTextReplacements();
    text.Set("\xF6", "o", 1);
    copy.SetTextReplacements(text);
    // The copy still holds the markers and table that the source had when they were shared.
    EXPECT_EQ(std::vector<std::string>{"--"}, std::vector<std::string>(copy.GetTextMarkers()));
    EXPECT_EQ(table, copy.GetHtmlReplacements());
    // The source keeps the default HTML markers and text replacements, which the copy replaced or
    // edited.
    EXPECT_EQ(defaults.GetHtmlMarkers(), source.GetHtmlMarkers());
    EXPECT_EQ(defaults.GetTextReplacements(), source.GetTextReplacements());

    auto archive = LoadArchive(folder, WrittenBytes(defaults));
    // Reading the defaults into the source replaces its shared lists without reaching the copy.
    ASSERT_TRUE(source.Read(*archive));
    EXPECT_EQ(std::vector<std::string>{"--"}, std::vector<std::string>(copy.GetTextMarkers()));
    EXPECT_EQ(table, copy.GetHtmlReplacements());
    // A new rule still starts with unchanged defaults, so no change reached them.
    ExpectSameRule(defaults, CJob(folder.Module()));
    ExpectSameRule(defaults, source);
}
