// The old settings file turned into one switched-off rule, and what happens to the rule file
// around it.

#include "RulesTestSupport.h"

#include "common/JobsStore.h"
#include "common/OldSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
// The name that the migration gives the rule made from the old settings file.
const char* const kMigratedName = "!Alter firmenweiter Disclaimer!";

// Makes every write to a file fail beyond a few bytes, as a full disk would, for this process.
class ScopedFileSizeLimit
{
public:
    // Lowers the soft file size limit to bytes and keeps the hard limit. SIGXFSZ is ignored
    // meanwhile, so a write past the limit fails with an error instead of ending the process.
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the handler, so no write runs under the low limit with the
    // signal no longer ignored.
    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

std::vector<std::string> Names(const CJobs& jobs)
{
    std::vector<std::string> names;
    for (const auto& job : jobs)
        names.push_back(job->GetName());
    return names;
}

// Saves a rule file holding jobs with the given names; every caller runs it before writing an old
// file, so Init has nothing to migrate here.
void WriteRuleFile(const TestModuleFolder& folder, std::initializer_list<const char*> names)
{
    CJobsStore store;
    store.Init(folder.Module());
    for (const char* name : names)
    {
        store.push_back(CRefCountPtr<CJob>(new CJob(folder.Module())));
        store.back()->SetName(name);
    }
    ASSERT_TRUE(store.Save());
}

// Reads the rule file from disk, so expectations cover what was saved rather than what a store
// holds in memory.
std::vector<std::string> NamesInRuleFile(const TestModuleFolder& folder)
{
    auto archive = LoadArchive(folder, folder.ReadFile("VYRDisclaimer.dat"));
    CJobs jobs;
    jobs.SetJobModule(folder.Module());
    jobs.Read(*archive);
    return Names(jobs);
}
} // namespace

TEST(OldSettings, MinimalFileBecomesASwitchedOffHtmlRuleAndIsDeleted)
{
    TestModuleFolder folder;
    // With only UseTextDiscl=0 given, the rule has the text disclaimer off, the HTML one on, is
    // switched off, and takes the HTML template under the module folder.
    folder.WriteFile("VYRDisclaimer.ini", "[General]\r\nUseTextDiscl=0\r\n");
    CJobsStore store;
    ASSERT_TRUE(store.Init(folder.Module()));

    ASSERT_EQ(1u, store.size());
    const CJob& job = *store.front();
    EXPECT_EQ(0, job.GetActive());
    EXPECT_EQ(kMigratedName, job.GetName());
    EXPECT_EQ(0, job.GetUseTextDisclaimer());
    EXPECT_EQ(1, job.GetUseHtmlDisclaimer());
    EXPECT_EQ(folder.Path().string() + "/Templates/VYRDisclaimerTemplate.html", job.GetHtmlTemplate());
    // Marker lists hold one empty string, not zero entries.
    EXPECT_EQ(std::vector<std::string>{""}, std::vector<std::string>(job.GetTextMarkers()));
    EXPECT_EQ(std::vector<std::string>{""}, std::vector<std::string>(job.GetHtmlMarkers()));
    EXPECT_TRUE(job.GetOrgUnits()->empty());
    EXPECT_EQ(0, job.GetInsertAtText());
    EXPECT_EQ(CJob::SenderSelectionUnitsAndSenders, job.GetSenderSelection());

    // After a successful migration the old file is gone and the rule is in the rule file.
    EXPECT_FALSE(folder.Exists("VYRDisclaimer.ini"));
    EXPECT_EQ(std::vector<std::string>{kMigratedName}, NamesInRuleFile(folder));
}

TEST(OldSettings, EveryKeyReachesTheRule)
{
    TestModuleFolder folder;
    // Section and key names match in any case, and values lose the blanks around them.
    folder.WriteFile("VYRDisclaimer.ini",
                     "[general]\n"
                     "textdiscl =  /old/text.txt  \n"
                     "HTMLDiscl=/old/main.html\n"
                     "Attachment=  /old/terms.pdf \n"
                     "AttachFile=1\n"
                     "UseFilter=1\n"
                     "Filter= a@example.com ;; B@example.com;  ;a@example.com ;c@example.com\n"
                     "InsertAtText=1\n"
                     "InsertAtTextText=-- Original --\n"
                     "[Containers]\n"
                     "example.com/Sales=OU=Sales,DC=example,DC=com\n"
                     "EXAMPLE.COM/sales=duplicate\n"
                     "example.com/Board=OU=Board,DC=example,DC=com\n");
    CJobsStore store;
    ASSERT_TRUE(store.Init(folder.Module()));
    ASSERT_EQ(1u, store.size());
    const CJob& job = *store.front();

    EXPECT_EQ("/old/text.txt", job.GetTextTemplate());
    EXPECT_EQ("/old/main.html", job.GetHtmlTemplate());
    EXPECT_EQ(1, job.GetAttachFile());
    EXPECT_EQ(std::vector<std::string>{"/old/terms.pdf"}, std::vector<std::string>(job.GetAttachments()));
    EXPECT_EQ(1, job.GetInsertAtText());
    // InsertAtTextText becomes the single HTML marker.
    EXPECT_EQ(std::vector<std::string>{"-- Original --"}, std::vector<std::string>(job.GetHtmlMarkers()));

    const CRefCountPtr<COrgUnits> units = job.GetOrgUnits();
    // Three container lines give two units: the key that differs only in case is kept once with
    // the first line's value, and Find ignores case.
    ASSERT_EQ(2u, units->size());
    EXPECT_EQ("OU=Sales,DC=example,DC=com", units->Find("example.com/sales")->SecondString());

    // Every distinct filter entry is kept although none has a canonical name; a repeated
    // address is kept once.
    EXPECT_EQ(1, job.GetExcludeSenders());
    // Empty parts between semicolons are dropped, and entries keep the order in which they first
    // appear.
    std::vector<std::string> excluded;
    for (const auto& user : *job.GetExcludedSenders())
        excluded.push_back(user->SecondString());
    EXPECT_EQ((std::vector<std::string>{"a@example.com", "B@example.com", "c@example.com"}), excluded);
    EXPECT_TRUE(job.GetExcludedSenders()->Find("b@EXAMPLE.com"));

    // Other fields keep the defaults of a new rule.
    EXPECT_EQ(folder.Path().string() + "/Templates/VYRDisclaimerTemplate_top.html", job.GetHtmlTemplateTop());
    EXPECT_EQ(7u, job.GetHtmlReplacements().size());
}

TEST(OldSettings, ContainerSectionLongerThanTheFirstBufferIsReadWhole)
{
    TestModuleFolder folder;
    std::string ini = "[Containers]\n";
    std::vector<std::string> names;
    // 100 entries of about 41 characters each give a section of roughly 4 KB; checking the first
    // name and the last name and value shows nothing was cut or reordered.
    for (int index = 0; index < 100; ++index)
    {
        names.push_back("example.com/Department number " + std::to_string(1000 + index));
        ini += names.back() + "=OU=" + std::to_string(index) + "\n";
    }
    folder.WriteFile("VYRDisclaimer.ini", ini);

    COldSettings settings(folder.Module());
    settings.Read();
    ASSERT_EQ(100u, settings.GetContainers().size());
    EXPECT_EQ(names.front(), settings.GetContainers().front().first);
    EXPECT_EQ(names.back(), settings.GetContainers().back().first);
    EXPECT_EQ("OU=99", settings.GetContainers().back().second);
}

TEST(OldSettings, MigratedRuleJoinsTheRulesOfAnExistingRuleFile)
{
    TestModuleFolder folder;
    WriteRuleFile(folder, {"Sales", "Board"});
    // The migrated rule is placed after the rules already in the file.
    folder.WriteFile("VYRDisclaimer.ini", "[General]\nEnabled=1\n");

    CJobsStore store;
    ASSERT_TRUE(store.Init(folder.Module()));
    const std::vector<std::string> expected{"Sales", "Board", kMigratedName};
    EXPECT_EQ(expected, Names(store));
    EXPECT_FALSE(folder.Exists("VYRDisclaimer.ini"));
    EXPECT_EQ(expected, NamesInRuleFile(folder));

    CJobsStore reloaded; // no old file any more: the rule file alone
    ASSERT_TRUE(reloaded.Init(folder.Module()));
    EXPECT_EQ(expected, Names(reloaded));
}

TEST(OldSettings, FailedSaveKeepsBothFilesAndAddsNoFurtherCopies)
{
    TestModuleFolder folder;
    WriteRuleFile(folder, {"Sales"});
    folder.WriteFile("VYRDisclaimer.ini", "[General]\nUseHTMLDiscl=0\n");
    const std::string ruleFile = folder.ReadFile("VYRDisclaimer.dat");

    CJobsStore store;
    {
        // 64 bytes is less than the rule file needs, so each Save fails; the second Init on the
        // same store must not add another migrated rule.
        ScopedFileSizeLimit diskFull(64);
        for (int load = 0; load < 2; ++load)
        {
            ASSERT_TRUE(store.Init(folder.Module()));
            EXPECT_EQ((std::vector<std::string>{"Sales", kMigratedName}), Names(store));
        }
    }
    // The failed save leaves the old file in place and the rule file byte for byte as before.
    EXPECT_TRUE(folder.Exists("VYRDisclaimer.ini"));
    EXPECT_EQ(ruleFile, folder.ReadFile("VYRDisclaimer.dat"));

    // Once the save can succeed the migration completes, still with one copy.
    ASSERT_TRUE(store.Init(folder.Module()));
    // The size limit ended with its scope, so this Init saves, deletes the old file and writes one
    // migrated rule.
    EXPECT_FALSE(folder.Exists("VYRDisclaimer.ini"));
    EXPECT_EQ((std::vector<std::string>{"Sales", kMigratedName}), NamesInRuleFile(folder));
}

TEST(OldSettings, FailedSaveWithoutRuleFileKeepsOneMigratedRuleInMemory)
{
    TestModuleFolder folder;
    folder.WriteFile("VYRDisclaimer.ini", "[General]\n");
    CJobsStore store;
    // The limit lasts to the end of the test; no rule file is created, and after both loads the
    // migrated rule is in memory once.
    ScopedFileSizeLimit diskFull(64);
    for (int load = 0; load < 2; ++load)
    {
        ASSERT_TRUE(store.Init(folder.Module()));
        EXPECT_EQ(std::vector<std::string>{kMigratedName}, Names(store));
    }
    EXPECT_TRUE(folder.Exists("VYRDisclaimer.ini"));
    EXPECT_FALSE(folder.Exists("VYRDisclaimer.dat"));
}

TEST(OldSettings, RuleFileThatCannotBeReadWholeIsNotReplaced)
{
    TestModuleFolder folder;
    Bytes damaged;
    // Three 32-bit values that the rule file reader cannot read through.
    damaged.Dword(1).Dword(1).Dword(0x4546);
    folder.WriteFile("VYRDisclaimer.dat", damaged.Get());
    folder.WriteFile("VYRDisclaimer.ini", "[General]\nUseTextDiscl=0\n");

    CJobsStore store;
    EXPECT_TRUE(store.Init(folder.Module())); // the ordinary load: no rules before the damage
    EXPECT_TRUE(store.empty());
    // A rule file that failed to load is not overwritten, so the old file is kept for a later try
    // and the damaged bytes stay.
    EXPECT_TRUE(folder.Exists("VYRDisclaimer.ini"));
    EXPECT_EQ(damaged.Get(), folder.ReadFile("VYRDisclaimer.dat"));
}

TEST(OldSettings, OldFileThatCannotBeDeletedAddsTheMigratedRuleOnlyOnce)
{
    TestModuleFolder folder;
    WriteRuleFile(folder, {"Sales"});
    // A folder in the old file's place is found but never deleted as a file: every load meets it.
    std::filesystem::create_directory(folder.Path() / "VYRDisclaimer.ini");

    CJobsStore store;
    // Each load finds the old file again but does not add a second migrated rule, either in memory
    // or in the rule file.
    for (int load = 0; load < 3; ++load)
        ASSERT_TRUE(store.Init(folder.Module()));
    const std::vector<std::string> expected{"Sales", kMigratedName};
    EXPECT_EQ(expected, Names(store));
    EXPECT_EQ(expected, NamesInRuleFile(folder));
}
