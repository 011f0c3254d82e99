// Rule files as earlier versions wrote them, and damaged ones: hand-built with the test's own
// byte builder.

#include "RulesTestSupport.h"

#include "common/JobsStore.h"

#include <gtest/gtest.h>

namespace
{
using Strings = std::vector<std::string>;

// Records of version 4 and up carry this as their valid-until time, and the test expects it back
// unchanged; every version is still expected to read as active.
const LONGLONG kFarFuture = 4102444800; // 2100-01-01

// One record of the given version with a value in every item that version holds.
Bytes Record(DWORD version, const std::string& name, DWORD magic = 0x4545)
{
    Bytes b;
    // The magic value comes first, then the record version, a switch written as 1 and the name. A
    // magic value other than the default ends the list, as the wrong-magic test below shows.
    b.Dword(magic).Dword(version).Dword(1).String(name);
    // Each template pair follows a switch set to 1: text main and top here, HTML main and top on
    // the next line. They match the four template getters checked in the test.
    b.Dword(1).String("/t/main.txt").String("/t/top.txt");
    b.Dword(1).String("/t/main.html").String("/t/top.html");
    // Written as 0 and expected back as 0. A new rule starts with 1, so the value shows that the
    // reader took this item instead of keeping the default.
    b.Dword(0);
    // The marker items change shape by version. Version 8 and up hold a text list and an HTML
    // list, 2 to 7 hold one string each, and 1 holds a text string and an HTML list. The
    // instantiation below mirrors these branches.
    if (version >= 8)
        b.List({"text-a", "text-b"}).List({"html-a", "html-b"});
    else if (version >= 2)
        b.String("text-a").String("html-a");
    else if (version == 1)
        b.String("text-a").List({"html-a", "html-b"});
    else
        b.String("text-a"); // a version that reads as 0 holds no HTML markers
    // A switch and one string holding two paths joined by "; ". The reader splits it into the two
    // attachments the test expects.
    b.Dword(1).String("/a/one.pdf; /a/two.pdf");
    b.Dword(0).Dword(1); // HTML umlauts off, text umlauts on
    // Unit set, then sender set, one entry each; the test looks them up again in other letter
    // case.
    b.RecordSet({{"example.com/Sales", "OU=Sales"}});
    b.RecordSet({{"example.com/Sales/Anna", "anna@example.com"}});
    // Excluded senders: a switch, then two entries without a name that the set keeps apart by
    // address.
    b.Dword(1).RecordSet({{"", "x@example.com"}, {"", "y@example.com"}});
    // Text table, then HTML table. Each entry is the key, a semicolon, the value and a trailing
    // flag character.
    b.Map({"\xF6;oe1"}).Map({"\xF6;&ouml;0"});
    // The subject and body exclusion switches; their phrases follow.
    b.Dword(1).Dword(0);
    // From version 8 the subject and body phrases are lists in that order. Older records hold one
    // string each with the body first, so reading them in the new order would swap the two.
    if (version >= 8)
        b.List({"subject-a", "subject-b"}).List({"body-a"});
    else
        b.String("body-a").String("subject-a"); // the body phrase came first
    // Version 3 adds excluded recipient domains: a switch and one string that reads back as two
    // domains.
    if (version >= 3)
        b.Dword(1).String("@a.example; @b.example");
    // Version 4 adds validity: a switch and a 64-bit time.
    if (version >= 4)
        b.Dword(1).Int64(kFarFuture);
    // Version 5 adds dynamic files: a switch, then text and HTML paths; only the HTML path is
    // checked.
    if (version >= 5)
        b.Dword(1).String("/d/t.txt").String("/d/t.html");
    // Only versions 6 and 7 carry these second markers as single strings, and they are expected
    // back as the second text and HTML marker. From version 8 on they are part of the lists above.
    if (version == 6 || version == 7)
        b.String("text-b").String("html-b");
    // Version 7 adds directory-field sender selection: field name, pattern, domain and a selection
    // value of 2. That value is expected back as SenderSelectionDirectoryField.
    if (version >= 7)
        b.String("Abteilung").String("Sales*").String("example.com").Dword(2);
    // Version 9 adds the extended options: a block version, then five flag bytes, all 0. They are
    // expected to switch both break options off.
    if (version >= 9)
        b.Dword(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0);
    return b;
}

// Writes the list version and the record count, then the records as given. The count need not
// match the records, so tests can claim more records than the file holds.
std::string RuleFile(DWORD count, std::initializer_list<Bytes> records, DWORD listVersion = 1)
{
    Bytes file;
    file.Dword(listVersion).Dword(count);
    for (const Bytes& record : records)
        file.Raw(record.Get());
    return file.Get();
}

// What a record of one version should read back: its markers and subject phrases, and which later
// item groups it holds.
struct VersionCase
{
    DWORD version;
    Strings textMarkers;
    Strings htmlMarkers;
    Strings subjectPhrases;
    bool domains;
    bool validity;
    bool dynamicFiles;
    bool senderPatterns;
    bool extendedOptions;
};

// Lets gtest name a failing case by its version instead of dumping the struct.
void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << "version " << c.version;
}

class RuleFileVersions : public testing::TestWithParam<VersionCase>
{
};

const Strings kOneText{"text-a"}, kTwoText{"text-a", "text-b"};
const Strings kOneHtml{"html-a"}, kTwoHtml{"html-a", "html-b"};
const Strings kOneSubject{"subject-a"}, kTwoSubjects{"subject-a", "subject-b"};

// Versions 0 to 9 expect exactly what the branches in Record write. Version 10 takes every branch
// that 9 does, so it is expected to read like 9.
INSTANTIATE_TEST_SUITE_P(
    AllVersions, RuleFileVersions,
    testing::Values(VersionCase{0, kOneText, {}, kOneSubject, false, false, false, false, false},
                    VersionCase{1, kOneText, kTwoHtml, kOneSubject, false, false, false, false, false},
                    VersionCase{2, kOneText, kOneHtml, kOneSubject, false, false, false, false, false},
                    VersionCase{3, kOneText, kOneHtml, kOneSubject, true, false, false, false, false},
                    VersionCase{4, kOneText, kOneHtml, kOneSubject, true, true, false, false, false},
                    VersionCase{5, kOneText, kOneHtml, kOneSubject, true, true, true, false, false},
                    VersionCase{6, kTwoText, kTwoHtml, kOneSubject, true, true, true, false, false},
                    VersionCase{7, kTwoText, kTwoHtml, kOneSubject, true, true, true, true, false},
                    VersionCase{8, kTwoText, kTwoHtml, kTwoSubjects, true, true, true, true, false},
                    VersionCase{9, kTwoText, kTwoHtml, kTwoSubjects, true, true, true, true, true},
                    VersionCase{10, kTwoText, kTwoHtml, kTwoSubjects, true, true, true, true, true}),
    [](const testing::TestParamInfo<VersionCase>& info)
    { return "Version" + std::to_string(info.param.version); });
} // namespace

TEST_P(RuleFileVersions, RecordReadsEveryItemOfItsVersionAndNothingMore)
{
    const VersionCase& c = GetParam();
    TestModuleFolder folder;
    // A current record follows: it reads right only when the old one was read to its end.
    folder.WriteFile("VYRDisclaimer.dat", RuleFile(2, {Record(c.version, "old"), Record(9, "next")}));
    CJobsStore store;
    ASSERT_TRUE(store.Init(folder.Module()));
    // Two records show the list went on after the old record, so the old one did not take the rest
    // of the file.
    ASSERT_EQ(2u, store.size());
    const CJob& job = *store.front();
    // Checked first because a wrong name here means the old record was read past or short of its
    // end.
    EXPECT_EQ("next", store.back()->GetName());

    EXPECT_EQ("old", job.GetName());
    EXPECT_EQ("/t/main.txt", job.GetTextTemplate());
    EXPECT_EQ("/t/top.txt", job.GetTextTemplateTop());
    EXPECT_EQ("/t/main.html", job.GetHtmlTemplate());
    EXPECT_EQ("/t/top.html", job.GetHtmlTemplateTop());
    EXPECT_EQ(0, job.GetInsertAtText());
    EXPECT_EQ(Strings(c.textMarkers), Strings(job.GetTextMarkers()));
    EXPECT_EQ(Strings(c.htmlMarkers), Strings(job.GetHtmlMarkers()));
    EXPECT_EQ((Strings{"/a/one.pdf", "/a/two.pdf"}), Strings(job.GetAttachments()));
    EXPECT_EQ(0, job.GetHtmlUmlauts());
    EXPECT_EQ(1, job.GetTextUmlauts());
    // Looked up in other letter case: both sets match names without regard to case.
    EXPECT_TRUE(job.GetOrgUnits()->Find("EXAMPLE.COM/sales"));
    EXPECT_TRUE(job.GetSenders()->Find("anna@example.com"));
    EXPECT_EQ(2u, job.GetExcludedSenders()->size());
    EXPECT_EQ((CReplacements{{"\xF6", "oe1"}}), job.GetTextReplacements());
    EXPECT_EQ((CReplacements{{"\xF6", "&ouml;0"}}), job.GetHtmlReplacements());
    EXPECT_EQ(Strings(c.subjectPhrases), Strings(job.GetSubjectPhrases()));
    EXPECT_EQ((Strings{"body-a"}), Strings(job.GetBodyPhrases()));

    // Items that a version lacks keep the new rule's defaults: switches off, lists empty, values
    // zero.
    EXPECT_EQ(c.domains ? 1 : 0, job.GetExcludeRecipientDomains());
    EXPECT_EQ((c.domains ? Strings{"@a.example", "@b.example"} : Strings{}),
              Strings(job.GetExcludedDomains()));
    EXPECT_EQ(c.validity ? 1 : 0, job.GetUseValidity());
    EXPECT_EQ(c.validity ? kFarFuture : 0, job.GetValidUntil());
    EXPECT_EQ(1, job.GetActive());
    EXPECT_EQ(c.dynamicFiles ? 1 : 0, job.GetUseDynamicFiles());
    EXPECT_EQ(c.dynamicFiles ? "/d/t.html" : "", job.GetDynamicHtmlFile());
    // Versions before 7 keep the default selection by units and senders.
    EXPECT_EQ(c.senderPatterns ? CJob::SenderSelectionDirectoryField : CJob::SenderSelectionUnitsAndSenders,
              job.GetSenderSelection());
    EXPECT_EQ(c.senderPatterns ? "Abteilung" : "", job.GetSenderFieldName());
    EXPECT_EQ(c.senderPatterns ? "Sales*" : "", job.GetSenderFieldPattern());
    EXPECT_EQ(c.senderPatterns ? "example.com" : "", job.GetSenderDomain());
    // Before version 9 both options keep their default, on; version 9 writes zero flags and turns
    // them off.
    EXPECT_EQ(!c.extendedOptions, job.GetExtendedOptions().GetTextLineBreak());
    EXPECT_EQ(!c.extendedOptions, job.GetExtendedOptions().GetHtmlBreaksInValues());
}

TEST(RuleFile, WrongMagicNumberEndsTheListButTheLoadSucceeds)
{
    TestModuleFolder folder;
    // The third record carries another magic value. Reading stops there and the fourth is never
    // reached, yet Init still reports success with the two records before it.
    folder.WriteFile("VYRDisclaimer.dat", RuleFile(4, {Record(9, "one"), Record(9, "two"),
                                                       Record(9, "three", 0x4546), Record(9, "four")}));
    CJobsStore store;
    EXPECT_TRUE(store.Init(folder.Module()));
    ASSERT_EQ(2u, store.size());
    EXPECT_EQ("two", store.back()->GetName());
}

TEST(RuleFile, CountBeyondTheRecordsYieldsTheRecordsPresent)
{
    TestModuleFolder folder;
    // The count claims far more records than exist, and the list version is 5. Reading ends where
    // the data ends and keeps both records, the second one of version 5.
    folder.WriteFile("VYRDisclaimer.dat", RuleFile(0xFFFFFFFFu, {Record(9, "one"), Record(5, "two")}, 5));
    CJobsStore store;
    EXPECT_TRUE(store.Init(folder.Module()));
    ASSERT_EQ(2u, store.size());
    EXPECT_EQ("two", store.back()->GetName());
}

TEST(RuleFile, TruncatedRecordKeepsDefaultsAndAnUnreadableDateSwitchesTheRuleOff)
{
    TestModuleFolder folder;
    const std::string full = Record(9, "cut").Get();
    // Cut inside the 64-bit valid-until value: the switch was read, the date was not.
    const std::string tail = Bytes().Dword(1).Int64(kFarFuture).Get();
    // The tail is a 4-byte switch and an 8-byte time, 12 bytes. Cutting 3 bytes short of its end
    // keeps the switch and 5 bytes of the time.
    const std::size_t cut = full.find(tail) + tail.size() - 3;
    folder.WriteFile("VYRDisclaimer.dat", RuleFile(1, {Bytes().Raw(full.substr(0, cut))}));

    CJobsStore store;
    ASSERT_TRUE(store.Init(folder.Module()));
    ASSERT_EQ(1u, store.size());
    const CJob& job = *store.front();
    EXPECT_EQ("cut", job.GetName());
    // Items before the cut read as written.
    EXPECT_EQ(1, job.GetExcludeRecipientDomains());
    EXPECT_EQ(1, job.GetUseValidity());
    EXPECT_EQ(0, job.GetValidUntil());
    EXPECT_EQ(0, job.GetActive()); // a validity that cannot be read never keeps a rule alive
    // Items after the cut keep the new rule's defaults.
    EXPECT_EQ(0, job.GetUseDynamicFiles());
    EXPECT_EQ(CJob::SenderSelectionUnitsAndSenders, job.GetSenderSelection());
    EXPECT_TRUE(job.GetExtendedOptions().GetInlineImages());
}

TEST(RuleFile, ItemsClaimingMoreThanTheFileHoldsReadNothing)
{
    TestModuleFolder folder;
    // The name claims 2 GiB, the text markers 2^31 entries.
    Bytes record;
    // Raw bytes take the name's place and carry the length claim named above, with only a short
    // string behind them.
    record.Dword(0x4545).Dword(9).Dword(1).Raw(FromHex("01 FFFFFF7F")).String("x");
    // Behind the record's own bytes follows a count of 0x7FFFFFFF with a single short string, far
    // fewer entries than claimed.
    const std::string bytes = RuleFile(1, {record}) + Bytes().Dword(0x7FFFFFFF).String("m").Get();
    folder.WriteFile("VYRDisclaimer.dat", bytes);

    CJobsStore store;
    ASSERT_TRUE(store.Init(folder.Module()));
    ASSERT_EQ(1u, store.size());
    // The name that claimed more than the file holds reads as empty, and the record still counts.
    EXPECT_EQ("", store.front()->GetName());
}
