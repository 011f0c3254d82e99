// A rule file read for choosing (each rule holds what the choice tests and reads the rest of its
// record on first use) must choose and behave exactly as the same file read whole; files that are
// not in the writer's regular form are read whole.

#include "RulesTestSupport.h"

#include "common/Jobs.h"
#include "common/JobsStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace
{
CRefCountPtr<CUser> User(const char* key, const char* address)
{
    return CRefCountPtr<CUser>(new CUser(key, address));
}

CRefCountPtr<COrgUnit> Unit(const char* key)
{
    return CRefCountPtr<COrgUnit>(new COrgUnit(key, "OU=x"));
}

// Rules that differ in everything the choice tests.
CJobs VariedRules(HMODULE module)
{
    CJobs jobs;
    auto add = [&](const std::string& name)
    {
        CRefCountPtr<CJob> job(new CJob(module));
        job->SetName(name);
        jobs.push_back(job);
        return job;
    };
    CRefCountPtr<CJob> units = add("Units and senders");
    units->GetOrgUnits()->insert(Unit("firma.local/Vertrieb"));
    units->GetOrgUnits()->insert(Unit("firma.local/M\xFCnchen"));
    units->GetSenders()->insert(User("firma.local/Einkauf/Anna Berg", "anna.berg@firma.local"));
    units->GetSenders()->insert(User("", "extern@partner.example"));
    units->SetExcludeSenders(1);
    units->GetExcludedSenders()->insert(User("firma.local/Vertrieb/Chef", "chef@firma.local"));
    units->GetExcludedSenders()->insert(User("", "noreply@firma.local"));
    units->SetExcludeBySubject(1);
    units->SetSubjectPhrases(std::vector<std::string>{"[intern]", ""});
    units->SetExcludeByBody(1);
    units->SetBodyPhrases(std::vector<std::string>{"Vertraulich"});
    units->SetUseHtmlDisclaimer(0);

    CRefCountPtr<CJob> domain = add("Domain");
    domain->SetSenderSelection(CJob::SenderSelectionDomain);
    domain->SetSenderDomain("*firma.local");
    domain->SetExcludeRecipientDomains(1);
    domain->SetExcludedDomains(std::vector<std::string>{"@firma.local", "@tochter.example"});
    domain->SetUseValidity(1);
    domain->SetValidUntil(1'700'000'000);
    domain->SetActive(0);

    CRefCountPtr<CJob> field = add("Field");
    field->SetSenderSelection(CJob::SenderSelectionDirectoryField);
    field->SetSenderFieldName("Abteilung");
    field->SetSenderFieldPattern("Vertrieb*");
    field->SetUseTextDisclaimer(0);
    field->AddAttachment("/srv/agb.pdf");
    field->SetDynamicTextFile("/srv/news.txt");
    CJobExtendedOptions options;
    options.SetInlineImages(false);
    field->SetExtendedOptions(options);

    add("All")->SetSenderSelection(CJob::SenderSelectionAll);
    add(""); // every default
    return jobs;
}

std::string FileOf(const CJobs& jobs)
{
    CVYRMemoryArchive archive;
    jobs.Write(archive);
    return std::string(reinterpret_cast<const char*>(archive.GetData()), archive.GetSize());
}

CJob::CFileBytes Shared(const std::string& bytes)
{
    std::shared_ptr<char[]> data(new char[bytes.size() + 1]);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return {std::move(data), bytes.size()};
}

CJobs ReadWhole(const TestModuleFolder& folder, const std::string& bytes)
{
    CJobs jobs;
    jobs.SetJobModule(folder.Module());
    const auto archive = LoadArchive(folder, bytes);
    EXPECT_TRUE(jobs.ReadRecords(*archive));
    return jobs;
}

// Names as the choice asks for them: names and addresses in their own and in other case, parts
// of them, the empty name, a name that ends early at a zero byte, and names nobody has.
const std::vector<std::string> kNames = {
    "firma.local/Vertrieb",
    "FIRMA.LOCAL/vertrieb",
    "firma.local/M\xDCNCHEN",
    "firma.local/Vertrie",
    "firma.local/Vertrieb/",
    "firma.local/Einkauf/Anna Berg",
    "ANNA.BERG@firma.local",
    "extern@partner.example",
    "firma.local/Vertrieb/Chef",
    "chef@FIRMA.local",
    "noreply@firma.local",
    "",
    std::string("firma.local/Vertrieb\0/x", 23),
    "firma.local",
    "unbekannt@example.com",
};

template <class Find> bool Holds(const CRefCountPtr<Find>& set, const std::string& name)
{
    return set && set->Find(name);
}

// What the choice tests, asked of a rule read for choosing, before anything else completes it.
void ExpectSameChoice(const CJob& whole, const CJob& chosen)
{
    EXPECT_EQ(whole.GetActive(), chosen.GetActive());
    EXPECT_EQ(whole.GetUseTextDisclaimer(), chosen.GetUseTextDisclaimer());
    EXPECT_EQ(whole.GetUseHtmlDisclaimer(), chosen.GetUseHtmlDisclaimer());
    EXPECT_EQ(whole.GetSenderSelection(), chosen.GetSenderSelection());
    EXPECT_EQ(whole.GetSenderDomain(), chosen.GetSenderDomain());
    EXPECT_EQ(whole.GetSenderFieldName(), chosen.GetSenderFieldName());
    EXPECT_EQ(whole.GetSenderFieldPattern(), chosen.GetSenderFieldPattern());
    EXPECT_EQ(whole.GetExcludeSenders(), chosen.GetExcludeSenders());
    EXPECT_EQ(whole.GetExcludeBySubject(), chosen.GetExcludeBySubject());
    EXPECT_EQ(whole.GetSubjectPhrases(), chosen.GetSubjectPhrases());
    EXPECT_EQ(whole.GetExcludeByBody(), chosen.GetExcludeByBody());
    EXPECT_EQ(whole.GetBodyPhrases(), chosen.GetBodyPhrases());
    EXPECT_EQ(whole.GetExcludeRecipientDomains(), chosen.GetExcludeRecipientDomains());
    EXPECT_EQ(whole.GetExcludedDomains(), chosen.GetExcludedDomains());
    EXPECT_EQ(whole.GetUseValidity(), chosen.GetUseValidity());
    EXPECT_EQ(whole.GetValidUntil(), chosen.GetValidUntil());
    for (const std::string& name : kNames)
    {
        SCOPED_TRACE("name " + name);
        EXPECT_EQ(Holds(whole.GetOrgUnits(), name), chosen.OrgUnitsHold(name));
        EXPECT_EQ(Holds(whole.GetSenders(), name), chosen.SendersHold(name));
        EXPECT_EQ(Holds(whole.GetExcludedSenders(), name), chosen.ExcludedSendersHold(name));
        EXPECT_EQ(whole.OrgUnitsHold(name), chosen.OrgUnitsHold(name));
        EXPECT_EQ(whole.SendersHold(name), chosen.SendersHold(name));
    }
}

void ExpectSameRules(const CJobs& whole, const CJobs& chosen)
{
    ASSERT_EQ(whole.size(), chosen.size());
    auto read = chosen.begin();
    for (const CRefCountPtr<CJob>& expected : whole)
    {
        SCOPED_TRACE("rule " + expected->GetName());
        ExpectSameChoice(*expected, **read);
        ExpectSameRule(*expected, **read);
        EXPECT_EQ(WrittenBytes(*expected), WrittenBytes(**read));
        ++read;
    }
}

// Replaces the first occurrence of a text in the bytes by another of the same length.
void Patch(std::string& bytes, const std::string& from, const std::string& to)
{
    ASSERT_EQ(from.size(), to.size());
    const std::size_t at = bytes.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    bytes.replace(at, from.size(), to);
}
} // namespace

TEST(RuleChoosingForm, ChoosesAndReadsAsTheWholeReadOfTheSameFile)
{
    TestModuleFolder folder;
    const std::string bytes = FileOf(VariedRules(folder.Module()));
    CJobs chosen;
    chosen.SetJobModule(folder.Module());
    ASSERT_TRUE(chosen.ReadRecordsForChoosing(Shared(bytes)));
    ExpectSameRules(ReadWhole(folder, bytes), chosen);
}

// A file from elsewhere may store what no set of ours writes: one name twice with different
// addresses (the set keeps the first user), a name cut short by a zero byte.
TEST(RuleChoosingForm, StoredSetsCountOnlyWhatTheWholeReadKeeps)
{
    TestModuleFolder folder;
    CJobs jobs;
    CRefCountPtr<CJob> job(new CJob(folder.Module()));
    job->GetSenders()->insert(User("firma.local/Anna", "anna@firma.local"));
    job->GetSenders()->insert(User("firma.local/Bnna", "zweite@firma.local"));
    job->GetSenders()->insert(User("firma.local/Cxxx", "c@firma.local"));
    job->GetOrgUnits()->insert(Unit("firma.local/Axxxx"));
    job->GetOrgUnits()->insert(Unit("firma.local/Bxxxx"));
    job->SetExcludeSenders(1);
    job->GetExcludedSenders()->insert(User("", "eins@firma.local"));
    job->GetExcludedSenders()->insert(User("", "zwei@firma.local"));
    jobs.push_back(job);
    std::string bytes = FileOf(jobs);
    Patch(bytes, "firma.local/Bnna", "FIRMA.LOCAL/ANNA");
    Patch(bytes, "firma.local/Cxxx", std::string("firma.local/C\0yy", 16));
    Patch(bytes, "firma.local/Bxxxx", "FIRMA.local/aXXXX");
    Patch(bytes, "zwei@firma.local", "EINS@firma.local");

    const CJobs whole = ReadWhole(folder, bytes);
    ASSERT_EQ(1u, whole.size());
    ASSERT_EQ(2u, whole.front()->GetSenders()->size()); // the second Anna is not kept
    EXPECT_FALSE(whole.front()->GetSenders()->Find("zweite@firma.local"));
    CJobs chosen;
    chosen.SetJobModule(folder.Module());
    ASSERT_TRUE(chosen.ReadRecordsForChoosing(Shared(bytes)));
    for (const std::string name : {"zweite@firma.local", "anna@firma.local", "firma.local/c", "c@firma.local",
                                   "firma.local/Cxxx", "firma.local/axxxx", "eins@firma.local"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Holds(whole.front()->GetSenders(), name), chosen.front()->SendersHold(name));
        EXPECT_EQ(Holds(whole.front()->GetOrgUnits(), name), chosen.front()->OrgUnitsHold(name));
        EXPECT_EQ(Holds(whole.front()->GetExcludedSenders(), name),
                  chosen.front()->ExcludedSendersHold(name));
    }
    ExpectSameRules(whole, chosen);
}

// Damaged files and forms the writer never gives are the whole read's to judge.
TEST(RuleChoosingForm, FilesNotInTheRegularFormAreLeftToTheWholeRead)
{
    TestModuleFolder folder;
    const std::string regular = FileOf(VariedRules(folder.Module()));
    // The list header and a record's magic number are two 32-bit values of 8 bytes each.
    std::string olderVersion = regular;
    ASSERT_EQ(CJob::RecordVersion, static_cast<DWORD>(olderVersion[28]));
    olderVersion[28] = 7;
    std::string countAbove = regular;
    countAbove[12] = static_cast<char>(countAbove[12] + 1);
    // The first rule's active flag stored in 8 bytes: the whole read passes over it.
    const std::string wideValue =
        regular.substr(0, 32) + std::string("\x08\0\0\0\x01\0\0\0\0\0\0\0", 12) + regular.substr(40);
    ASSERT_EQ(5u, ReadWhole(folder, wideValue).size());
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut off", regular.substr(0, regular.size() - 1)},
        {"a byte after the last rule", regular + '\0'},
        {"more rules counted than stored", countAbove},
        {"an older record version", olderVersion},
        {"a value wider than its field", wideValue},
        {"a wrong record start", Bytes().Dword(1).Dword(1).Dword(0x4546).Get()},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        CJobs chosen;
        EXPECT_FALSE(chosen.ReadRecordsForChoosing(Shared(test.bytes)));
        EXPECT_TRUE(chosen.empty());
    }
}

// A caller may still hold a rule of the last load when the file changes: it reads the rest of its
// record from the bytes it was read from, not from the new file.
TEST(RuleChoosingForm, RuleHeldAcrossAReloadCompletesFromItsOwnFile)
{
    TestModuleFolder folder;
    CJobs first = VariedRules(folder.Module());
    folder.WriteFile("VYRDisclaimer.dat", FileOf(first));
    CJobsStore store;
    ASSERT_TRUE(store.Refresh(folder.Module()));
    const CRefCountPtr<CJob> held = store.front();

    first.front()->SetName("Renamed");
    first.front()->SetTextTemplate("/srv/neu.txt");
    folder.WriteFile("VYRDisclaimer.dat", FileOf(first));
    ASSERT_TRUE(store.Refresh(folder.Module()));

    EXPECT_EQ("Units and senders", held->GetName());
    EXPECT_EQ("Renamed", store.front()->GetName());
    EXPECT_EQ("/srv/neu.txt", store.front()->GetTextTemplate());
    EXPECT_NE(held.Get(), store.front().Get());
}

// The store switches rules off by their validity dates before anything completes them; the rest
// of the record must not switch them on again, nor undo a change made before.
TEST(RuleChoosingForm, CompletingARuleKeepsItsActiveFlag)
{
    TestModuleFolder folder;
    CJobs jobs = VariedRules(folder.Module());
    jobs.front()->SetUseValidity(1);
    jobs.front()->SetValidUntil(std::time(nullptr) - 10 * 86400);
    folder.WriteFile("VYRDisclaimer.dat", FileOf(jobs));
    CJobsStore store;
    ASSERT_TRUE(store.Refresh(folder.Module()));
    const CRefCountPtr<CJob> expired = store.front();
    const CRefCountPtr<CJob> switchedOn = *std::next(store.begin());
    ASSERT_EQ(0, expired->GetActive());
    ASSERT_EQ(0, switchedOn->GetActive());
    switchedOn->SetActive(1);

    EXPECT_EQ("Units and senders", expired->GetName());
    EXPECT_EQ(0, expired->GetActive());
    EXPECT_EQ("Domain", switchedOn->GetName());
    EXPECT_EQ(1, switchedOn->GetActive());
}

// A rule file of some hundred rules is read into a buffer of its own pages: the store's rules
// must still be those of the whole read, and stay readable after the store lets go of the file.
TEST(RuleChoosingForm, LargeRuleFileThroughTheStore)
{
    TestModuleFolder folder;
    CJobs jobs;
    for (int index = 0; index < 60; ++index)
        for (const CRefCountPtr<CJob>& job : VariedRules(folder.Module()))
        {
            job->SetName(job->GetName() + " " + std::to_string(index));
            jobs.push_back(job);
        }
    const std::string bytes = FileOf(jobs);
    ASSERT_GT(bytes.size(), 300u * 1024);
    folder.WriteFile("VYRDisclaimer.dat", bytes);
    CRefCountPtr<CJob> held;
    {
        CJobsStore store;
        ASSERT_TRUE(store.Refresh(folder.Module()));
        held = *std::next(store.begin(), 2);
    }
    EXPECT_EQ("Field 0", held->GetName());
    EXPECT_EQ("/srv/news.txt", held->GetDynamicTextFile());

    CJobsStore store;
    ASSERT_TRUE(store.Refresh(folder.Module()));
    CJobs whole = ReadWhole(folder, bytes);
    whole.SwitchOffExpiredRules(std::time(nullptr));
    ExpectSameRules(whole, store);
}
