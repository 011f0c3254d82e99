// The copy of the rule file that a process handling one message maps instead of reading the file:
// it must give the rules the file gives, be made again whenever the file changes, and never stand
// in for the file when it is damaged or cannot be written.

#include "RulesTestSupport.h"

#include "common/JobsStore.h"
#include "common/RuleFileSnapshot.h"
#include "common/VYRMemoryArchive.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace
{
// Only a rule file whose time stamps lie further back than the file system's time stamp
// resolution may be copied: a younger one could still change and keep them.
void LetTheRuleFileSettle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
}

void SaveRules(const TestModuleFolder& folder, const std::vector<std::string>& names)
{
    CJobsStore writer;
    writer.Init(folder.Module());
    writer.clear();
    for (const std::string& name : names)
    {
        CRefCountPtr<CJob> job(new CJob(folder.Module()));
        job->SetName(name);
        writer.push_back(job);
    }
    ASSERT_TRUE(writer.Save());
}

std::vector<std::string> Records(const CJobs& jobs)
{
    std::vector<std::string> records;
    for (const auto& job : jobs)
        records.push_back(WrittenBytes(*job));
    return records;
}

// The rules as the archive's reader reads the rule file itself.
std::vector<std::string> DirectRecords(const TestModuleFolder& folder)
{
    CVYRMemoryArchive archive;
    EXPECT_TRUE(archive.LoadFromFile(folder.File("VYRDisclaimer.dat")));
    CJobs jobs;
    jobs.SetJobModule(folder.Module());
    EXPECT_TRUE(jobs.Read(archive));
    return Records(jobs);
}

std::string CopyPath(const CJobsStore& store)
{
    return CRuleFileSnapshot::PathFor(CodePagePathToFileSystem(store.GetFilePath()));
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether this process has the file mapped: the rules then read from it.
bool IsMapped(const std::string& path)
{
    return ReadAll("/proc/self/maps").find(std::filesystem::path(path).filename().string()) !=
           std::string::npos;
}

// The copy holds the rule file's bytes after its header.
bool CopyHolds(const std::string& copyPath, const std::string& ruleBytes)
{
    const std::string copy = ReadAll(copyPath);
    return copy.size() > ruleBytes.size() &&
           copy.compare(copy.size() - ruleBytes.size(), ruleBytes.size(), ruleBytes) == 0;
}
} // namespace

TEST(RuleFileSnapshot, GivesTheRulesOfTheFileAndIsMadeAgainWhenTheFileChanges)
{
    TestModuleFolder folder;
    SaveRules(folder, {"erste", "zweite", "dritte"});
    {
        // A file that has just changed is read, and no copy is left of it.
        CJobsStore store;
        ASSERT_TRUE(store.Init(folder.Module()));
        EXPECT_FALSE(std::filesystem::exists(CopyPath(store)));
    }
    LetTheRuleFileSettle();
    const std::string path = folder.File("VYRDisclaimer.dat");
    {
        CJobsStore first; // reads the file and leaves the copy
        ASSERT_TRUE(first.Init(folder.Module()));
        EXPECT_EQ(DirectRecords(folder), Records(first));
        ASSERT_TRUE(CopyHolds(CopyPath(first), folder.ReadFile("VYRDisclaimer.dat")));
        EXPECT_FALSE(IsMapped(CopyPath(first)));

        CJobsStore second; // maps the copy
        ASSERT_TRUE(second.Init(folder.Module()));
        EXPECT_TRUE(IsMapped(CopyPath(second)));
        EXPECT_EQ(DirectRecords(folder), Records(second));
    }

    // Changed in place: the same inode and size, the old modification time put back.
    struct stat before
    {
    };
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    std::string bytes = folder.ReadFile("VYRDisclaimer.dat");
    bytes.replace(bytes.find("zweite"), 6, "ZWEITE");
    folder.WriteFile("VYRDisclaimer.dat", bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    {
        CJobsStore store;
        ASSERT_TRUE(store.Init(folder.Module()));
        EXPECT_FALSE(IsMapped(CopyPath(store)));
        EXPECT_EQ(DirectRecords(folder), Records(store));
        EXPECT_EQ("ZWEITE", (*std::next(store.begin()))->GetName());
    }

    // Replaced by another file of the same size and times: another inode.
    LetTheRuleFileSettle();
    {
        CJobsStore store; // copies the changed file
        ASSERT_TRUE(store.Init(folder.Module()));
        ASSERT_TRUE(CopyHolds(CopyPath(store), bytes));
    }
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    bytes.replace(bytes.find("dritte"), 6, "DRITTE");
    folder.WriteFile("replacement", bytes);
    const timespec sameTimes[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, folder.File("replacement").c_str(), sameTimes, 0));
    std::filesystem::rename(folder.File("replacement"), path);
    CJobsStore store;
    ASSERT_TRUE(store.Init(folder.Module()));
    EXPECT_EQ(DirectRecords(folder), Records(store));
    EXPECT_EQ("DRITTE", store.back()->GetName());
}

TEST(RuleFileSnapshot, ADamagedOrUnwritableCopyFallsBackToTheFile)
{
    TestModuleFolder folder;
    SaveRules(folder, {"erste", "zweite"});
    LetTheRuleFileSettle();
    const std::string ruleBytes = folder.ReadFile("VYRDisclaimer.dat");
    std::string copyPath;
    {
        CJobsStore store;
        ASSERT_TRUE(store.Init(folder.Module()));
        copyPath = CopyPath(store);
    }
    const std::string whole = ReadAll(copyPath);
    ASSERT_TRUE(CopyHolds(copyPath, ruleBytes));

    std::string otherSize = whole;
    otherSize[8] ^= 1; // the total size in the header
    std::string otherInode = whole;
    otherInode[24] ^= 1;
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut short", whole.substr(0, whole.size() - 1)},
        {"cut within the header", whole.substr(0, 20)},
        {"one byte more", whole + "x"},
        {"another format", "X" + whole.substr(1)},
        {"another size recorded", otherSize},
        {"another inode recorded", otherInode},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::ofstream(copyPath, std::ios::binary | std::ios::trunc) << test.bytes;
        CJobsStore store;
        ASSERT_TRUE(store.Init(folder.Module()));
        EXPECT_EQ(DirectRecords(folder), Records(store));
        EXPECT_EQ(whole, ReadAll(copyPath)); // made again
    }

    // A cache folder that takes no file: the rules come from the file all the same.
    std::filesystem::remove(copyPath);
    const std::filesystem::path cache = std::filesystem::path(copyPath).parent_path();
    std::filesystem::remove_all(cache);
    std::ofstream(cache.string()) << "no folder";
    CJobsStore store;
    ASSERT_TRUE(store.Init(folder.Module()));
    EXPECT_EQ(DirectRecords(folder), Records(store));
    EXPECT_TRUE(std::filesystem::is_regular_file(cache));
    std::filesystem::remove(cache);
}
