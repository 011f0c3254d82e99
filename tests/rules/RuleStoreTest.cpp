// The rule list and its store: loading, saving, validity on load, removal.

#include "RulesTestSupport.h"

#include "common/JobsStore.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{
CRefCountPtr<CJob> NamedRule(HMODULE module, const std::string& name)
{
    CRefCountPtr<CJob> job(new CJob(module));
    job->SetName(name);
    return job;
}

std::vector<std::string> Names(const CJobs& jobs)
{
    std::vector<std::string> names;
    for (const auto& job : jobs)
        names.push_back(job->GetName());
    return names;
}

LONGLONG StartOfToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return LocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}
} // namespace

TEST(RuleStore, SavedRulesLoadBackInOrderFromTheModuleFolder)
{
    TestModuleFolder folder;
    CJobsStore store;
    EXPECT_FALSE(store.Init(folder.Module())); // no rule file yet
    store.push_back(NamedRule(folder.Module(), "first"));
    store.push_back(NamedRule(folder.Module(), "second"));
    EXPECT_EQ(folder.File("VYRDisclaimer.dat"), store.GetFilePath());
    ASSERT_TRUE(store.Save());

    CJobsStore reloaded;
    ASSERT_TRUE(reloaded.Init(folder.Module()));
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), Names(reloaded));
    // A new rule in a one-rule file starts with the bytes the record layout gives.
    EXPECT_EQ(FromHex("04000000 01000000 04000000 02000000 04000000 45450000"),
              folder.ReadFile("VYRDisclaimer.dat").substr(0, 24));
}

TEST(RuleStore, LoadWithoutRuleFileFailsAndKeepsTheList)
{
    TestModuleFolder folder;
    CJobsStore store;
    store.push_back(NamedRule(folder.Module(), "kept"));
    EXPECT_FALSE(store.Init(folder.Module()));
    EXPECT_EQ((std::vector<std::string>{"kept"}), Names(store));
}

TEST(RuleStore, RuleIsSwitchedOffOnLoadOnlyAfterItsLastValidDay)
{
    ScopedTimeZone berlin("Europe/Berlin");
    TestModuleFolder folder;
    const LONGLONG today = StartOfToday();
    CJobsStore store;
    store.Init(folder.Module());
    store.push_back(NamedRule(folder.Module(), "last day today"));
    store.back()->SetUseValidity(1);
    store.back()->SetValidUntil(today);
    store.push_back(NamedRule(folder.Module(), "last day yesterday"));
    store.back()->SetUseValidity(1);
    store.back()->SetValidUntil(today - 1);
    store.push_back(NamedRule(folder.Module(), "validity off"));
    store.back()->SetValidUntil(today - 86400 * 30);
    ASSERT_TRUE(store.Save());

    ASSERT_TRUE(store.Load());
    ASSERT_EQ(3u, store.size());
    auto job = store.begin();
    EXPECT_EQ(1, (*job++)->GetActive());
    EXPECT_EQ(0, (*job++)->GetActive());
    EXPECT_EQ(1, (*job++)->GetActive());

    // The switch-off reaches the file with the next save.
    ASSERT_TRUE(store.Save());
    auto archive = LoadArchive(folder, folder.ReadFile("VYRDisclaimer.dat"));
    DWORD header[2] = {};
    archive->ReadValue(header[0]).ReadValue(header[1]);
    std::vector<BOOL> stored;
    for (int index = 0; index < 3; ++index)
    {
        CJob read(folder.Module());
        ASSERT_TRUE(read.Read(*archive));
        stored.push_back(read.GetActive());
    }
    EXPECT_EQ((std::vector<BOOL>{1, 0, 1}), stored);
}

TEST(RuleStore, RemoveTakesOutExactlyTheGivenRuleObject)
{
    CJobs jobs;
    CRefCountPtr<CJob> first = NamedRule(VYR_THIS_MODULE, "same");
    CRefCountPtr<CJob> second = NamedRule(VYR_THIS_MODULE, "same");
    jobs.push_back(first);
    jobs.push_back(second);
    CRefCountPtr<CJob> stranger = NamedRule(VYR_THIS_MODULE, "same");

    EXPECT_FALSE(jobs.Remove(stranger.Get()));
    EXPECT_EQ(2u, jobs.size());
    EXPECT_TRUE(jobs.Remove(second.Get()));
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ(first.Get(), jobs.front().Get());
    EXPECT_EQ(1, second->GetRefCount()); // the rule outlives its removal while held elsewhere
}

TEST(RuleStore, FindJobSkipsTheGivenAndInactiveRules)
{
    CJobs jobs;
    for (const char* name : {"inactive", "skipped", "found"})
    {
        CRefCountPtr<CJob> job = NamedRule(VYR_THIS_MODULE, name);
        job->GetOrgUnits()->insert(CRefCountPtr<COrgUnit>(new COrgUnit("example.com/Sales", "")));
        job->GetSenders()->insert(CRefCountPtr<CUser>(new CUser("example.com/Anna", "anna@example.com")));
        jobs.push_back(job);
    }
    jobs.front()->SetActive(0);
    const CJob* skipped = std::next(jobs.begin())->Get();

    EXPECT_EQ("found", jobs.FindJobByOrgUnit("EXAMPLE.COM/sales", skipped)->GetName());
    EXPECT_EQ("found", jobs.FindJobByUser("ANNA@example.com", skipped)->GetName());
    EXPECT_EQ("skipped", jobs.FindJobByUser("example.com/anna", nullptr)->GetName());
    EXPECT_FALSE(jobs.FindJobByOrgUnit("example.com/Other", nullptr));
}

TEST(RuleStore, OneStorePerLibrary)
{
    EXPECT_EQ(&GetJobsStore(), &GetJobsStore());
}
