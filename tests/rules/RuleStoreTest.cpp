// The rule list and its store: loading, saving, validity on load, removal.

#include "RulesTestSupport.h"

#include "common/JobsStore.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
struct stat StatOf(const std::string& path)
{
    struct stat status
    {
    };
    EXPECT_EQ(0, ::stat(path.c_str(), &status)) << path;
    return status;
}

constexpr uid_t kUnprivileged = 65534; // nobody

// Runs the action as an account without privileges: as root in a child process that gave them
// up, otherwise right here. True when the action returned true.
bool RunUnprivileged(const std::function<bool()>& action)
{
    if (::geteuid() != 0)
        return action();
    const pid_t child = ::fork();
    if (child == 0)
    {
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivileged) == 0 && ::setuid(kUnprivileged) == 0;
        ::_exit(dropped && action() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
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

TEST(RuleStore, SaveKeepsTheOwnerGroupAndModeOfTheRuleFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    TestModuleFolder folder;
    const std::string path = folder.File("VYRDisclaimer.dat");
    folder.WriteFile("VYRDisclaimer.dat", "");
    // The service account owns the rule file, and the administrator saves as root.
    ASSERT_EQ(0, ::chown(path.c_str(), 12345, 12346));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));

    CJobsStore store;
    store.Init(folder.Module());
    store.push_back(NamedRule(folder.Module(), "saved by root"));
    ASSERT_TRUE(store.Save());

    const struct stat after = StatOf(path);
    EXPECT_EQ(12345u, after.st_uid);
    EXPECT_EQ(12346u, after.st_gid);
    EXPECT_EQ(0640u, after.st_mode & 07777);
    CJobsStore reloaded;
    ASSERT_TRUE(reloaded.Init(folder.Module()));
    EXPECT_EQ((std::vector<std::string>{"saved by root"}), Names(reloaded));
    // Only the rule file: no temporary file is left beside it.
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(folder.Path()),
                               std::filesystem::directory_iterator()));
}

TEST(RuleStore, SaveWritesInPlaceWhenOnlyTheFileIsWritable)
{
    TestModuleFolder folder;
    const std::string path = folder.File("VYRDisclaimer.dat");
    folder.WriteFile("VYRDisclaimer.dat", std::string(4096, 'x')); // longer than what is saved
    if (::geteuid() == 0)
    {
        ASSERT_EQ(0, ::chown(path.c_str(), kUnprivileged, kUnprivileged));
    }
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
    // The folder can be entered but not written by the saving account.
    ASSERT_EQ(0, ::chmod(folder.Path().c_str(), 0555));
    const ino_t inode = StatOf(path).st_ino;

    CJobsStore store;
    store.Init(folder.Module());
    store.push_back(NamedRule(folder.Module(), "written in place"));
    EXPECT_TRUE(RunUnprivileged([&store] { return store.Save(); }));
    ::chmod(folder.Path().c_str(), 0700);

    EXPECT_EQ(inode, StatOf(path).st_ino);
    CJobsStore reloaded;
    ASSERT_TRUE(reloaded.Init(folder.Module()));
    EXPECT_EQ((std::vector<std::string>{"written in place"}), Names(reloaded));
}
