// The engine's per-message reload of the rule store: it must give what a fresh load gives, reuse
// the rules read before only while the files are unchanged, and never meet another thread's use.

#include "RulesTestSupport.h"

#include "common/JobsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
std::vector<std::string> Names(const CJobs& jobs)
{
    std::vector<std::string> names;
    for (const auto& job : jobs)
        names.push_back(job->GetName());
    return names;
}

// Every rule as its record bytes: two lists are the same when these are.
std::vector<std::string> Records(const CJobs& jobs)
{
    std::vector<std::string> records;
    for (const auto& job : jobs)
        records.push_back(WrittenBytes(*job));
    return records;
}

std::vector<const CJob*> Objects(const CJobs& jobs)
{
    std::vector<const CJob*> objects;
    for (const auto& job : jobs)
        objects.push_back(job.Get());
    return objects;
}

// Writes the rule file through a store of its own, as the configuration interface would.
void SaveRules(const TestModuleFolder& folder, const std::vector<std::string>& names, LONGLONG validUntil = 0)
{
    CJobsStore writer;
    writer.Init(folder.Module());
    writer.clear();
    for (const std::string& name : names)
    {
        CRefCountPtr<CJob> job(new CJob(folder.Module()));
        job->SetName(name);
        if (validUntil != 0)
        {
            job->SetUseValidity(1);
            job->SetValidUntil(validUntil);
        }
        writer.push_back(job);
    }
    ASSERT_TRUE(writer.Save());
}

std::vector<std::string> FreshRecords(const TestModuleFolder& folder)
{
    CJobsStore fresh;
    EXPECT_TRUE(fresh.Init(folder.Module()));
    return Records(fresh);
}
} // namespace

TEST(RuleStoreRefresh, UnchangedFilesKeepTheRulesAndAnyChangeIsRead)
{
    TestModuleFolder folder;
    CJobsStore store;
    EXPECT_FALSE(store.Refresh(folder.Module())); // no rule file: as Init
    SaveRules(folder, {"one", "two"});

    ASSERT_TRUE(store.Refresh(folder.Module()));
    const std::vector<const CJob*> first = Objects(store);
    ASSERT_TRUE(store.Refresh(folder.Module()));
    EXPECT_EQ(first, Objects(store)); // nothing read again
    EXPECT_EQ(FreshRecords(folder), Records(store));

    // A save replaces the file.
    SaveRules(folder, {"three"});
    ASSERT_TRUE(store.Refresh(folder.Module()));
    EXPECT_EQ((std::vector<std::string>{"three"}), Names(store));

    // A change written in place, with the same size and the old modification time put back.
    const std::string path = folder.File("VYRDisclaimer.dat");
    struct stat before
    {
    };
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    std::string bytes = folder.ReadFile("VYRDisclaimer.dat");
    bytes.replace(bytes.find("three"), 5, "THREE");
    folder.WriteFile("VYRDisclaimer.dat", bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    ASSERT_TRUE(store.Refresh(folder.Module()));
    EXPECT_EQ((std::vector<std::string>{"THREE"}), Names(store));

    // A file that can no longer be read fails the reload as a fresh load does, keeping the list.
    ASSERT_EQ(0, ::unlink(path.c_str()));
    EXPECT_FALSE(store.Refresh(folder.Module()));
    EXPECT_EQ((std::vector<std::string>{"THREE"}), Names(store));
}

TEST(RuleStoreRefresh, ADamagedFileKeepsTheLastWholeRulesAndSaysWhyUntilItIsWholeAgain)
{
    TestModuleFolder folder;
    SaveRules(folder, {"first", "second"});
    const std::string whole = folder.ReadFile("VYRDisclaimer.dat");
    const struct
    {
        const char* name;
        std::string bytes;
        const char* damage;
    } cases[] = {
        {"empty", "", "the file is empty"},
        {"cut in half", whole.substr(0, whole.size() / 2), "runs past the end of the file"},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                     20),
         "runs past the end of the file"},
        {"no record mark", whole.substr(0, 20) + "\x46" + whole.substr(21),
         "rule 1 does not start as a rule"},
        {"a byte more", whole + "x", "1 bytes follow its last rule"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        CJobsStore store;
        ASSERT_TRUE(store.Refresh(folder.Module()));
        EXPECT_EQ(store.GetDamage(), "");
        folder.WriteFile("VYRDisclaimer.dat", test.bytes);
        for (int message = 0; message < 2; ++message)
        {
            EXPECT_TRUE(store.Refresh(folder.Module()));
            EXPECT_NE(store.GetDamage().find(test.damage), std::string::npos) << store.GetDamage();
            EXPECT_EQ((std::vector<std::string>{"first", "second"}), Names(store));
        }
        // Damaged from the start: no rules rather than the pieces of a damaged file.
        CJobsStore starting;
        EXPECT_FALSE(starting.Refresh(folder.Module()));
        EXPECT_NE(starting.GetDamage().find(test.damage), std::string::npos);
        EXPECT_TRUE(starting.empty());

        folder.WriteFile("VYRDisclaimer.dat", whole);
        EXPECT_TRUE(store.Refresh(folder.Module()));
        EXPECT_EQ(store.GetDamage(), "");
        EXPECT_EQ(FreshRecords(folder), Records(store));
    }
}

TEST(RuleStoreRefresh, AFileOlderThanTheTimeStampResolutionIsJudgedByItsStatusAlone)
{
    TestModuleFolder folder;
    SaveRules(folder, {"settled"});
    CJobsStore store;
    ASSERT_TRUE(store.Refresh(folder.Module()));
    // Let the file's time stamps fall behind any change that could still share them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ASSERT_TRUE(store.Refresh(folder.Module()));
    const std::vector<const CJob*> settled = Objects(store);
    ASSERT_TRUE(store.Refresh(folder.Module()));
    EXPECT_EQ(settled, Objects(store));

    std::string bytes = folder.ReadFile("VYRDisclaimer.dat");
    bytes.replace(bytes.find("settled"), 7, "changed");
    folder.WriteFile("VYRDisclaimer.dat", bytes);
    ASSERT_TRUE(store.Refresh(folder.Module()));
    EXPECT_EQ((std::vector<std::string>{"changed"}), Names(store));
}

TEST(RuleStoreRefresh, ValidityDatesAreJudgedAtEveryReloadAsAFreshLoadJudgesThem)
{
    // A rule whose last valid day is 13 hours back has expired in the zones where that was
    // yesterday and not in the others; moving through the zones moves the local date forward
    // and back without touching the file.
    TestModuleFolder folder;
    SaveRules(folder, {"dated"}, std::time(nullptr) - 13 * 3600);
    CJobsStore store;
    ASSERT_TRUE(store.Refresh(folder.Module()));
    const std::vector<const CJob*> loaded = Objects(store);
    bool sawActive = false;
    bool sawExpired = false;
    for (int offset = -12; offset <= 14; ++offset)
    {
        const std::string zone =
            "Etc/GMT" + std::string(offset <= 0 ? "+" : "-") + std::to_string(std::abs(offset));
        ScopedTimeZone local(zone.c_str());
        ASSERT_TRUE(store.Refresh(folder.Module()));
        EXPECT_EQ(loaded, Objects(store));
        EXPECT_EQ(FreshRecords(folder), Records(store)) << zone;
        (store.front()->GetActive() ? sawActive : sawExpired) = true;
    }
    EXPECT_TRUE(sawActive);
    EXPECT_TRUE(sawExpired);
}

TEST(RuleStoreRefresh, AnOldSettingsFileOrAChangedListTakesTheFullLoad)
{
    TestModuleFolder folder;
    SaveRules(folder, {"kept"});
    CJobsStore store;
    ASSERT_TRUE(store.Refresh(folder.Module()));

    folder.WriteFile("VYRDisclaimer.ini", "[General]\nUseTextDiscl=0\n");
    ASSERT_TRUE(store.Refresh(folder.Module()));
    EXPECT_EQ((std::vector<std::string>{"kept", "!Alter firmenweiter Disclaimer!"}), Names(store));
    EXPECT_FALSE(folder.Exists("VYRDisclaimer.ini"));

    ASSERT_TRUE(store.Refresh(folder.Module()));
    store.pop_back();
    ASSERT_TRUE(store.Refresh(folder.Module()));
    EXPECT_EQ(FreshRecords(folder), Records(store));
}

TEST(RuleStoreRefresh, ThreadsHoldingTheLockNeverSeeAReloadUnderWay)
{
    TestModuleFolder folder;
    const std::vector<std::string> even{"even", "even", "even"};
    const std::vector<std::string> odd{"odd", "odd", "odd", "odd", "odd"};
    SaveRules(folder, even);

    // Two threads as two sink objects, each reloading and then walking the list and holding its
    // rules, while the rule file is replaced again and again.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reloads{0};
    auto sink = [&]
    {
        while (!stop)
        {
            CJobsStore& store = GetJobsStore();
            CJobsStore::CLock lock = store.Lock();
            store.Refresh(folder.Module());
            std::vector<CRefCountPtr<CJob>> held(store.begin(), store.end());
            std::this_thread::yield();
            const std::vector<std::string> names = Names(store);
            if (names != even && names != odd)
                ++torn;
            for (const auto& job : held)
                if (job->GetName() != names.front() || job->GetRefCount() != 2)
                    ++torn;
            ++reloads;
        }
    };
    std::thread first(sink);
    std::thread second(sink);
    for (int save = 0; save < 40; ++save)
        SaveRules(folder, save % 2 ? even : odd);
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(0, torn);
    EXPECT_GT(reloads, 0);

    CJobsStore::CLock lock = GetJobsStore().Lock();
    GetJobsStore().clear();
}
