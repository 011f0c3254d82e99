// The shared folder flush of the Pickup service's workers: each caller learns the outcome of a
// flush that began after its call, whoever ran it.

#include "platform/smtpsvc/host/FolderSync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kThreads = 8;
constexpr int kCallsEach = 40;

// The outcomes of many threads flushing at once.
std::vector<int> SyncFromThreads(CFolderSync& sync)
{
    std::vector<int> outcomes(kThreads * kCallsEach, -1);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back(
            [&, thread]
            {
                for (int call = 0; call < kCallsEach; ++call)
                    outcomes[thread * kCallsEach + call] = sync.Sync();
            });
    for (std::thread& thread : threads)
        thread.join();
    return outcomes;
}
} // namespace

TEST(FolderSyncTest, EveryCallerGetsTheOutcomeOfTheFlushThatCoversIt)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vyr-folder-sync-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    CFolderSync sync(folder.string());
    for (const int outcome : SyncFromThreads(sync))
        EXPECT_EQ(outcome, 0);

    // A folder that is gone fails every flush; one that is back is flushed again.
    std::filesystem::remove_all(folder);
    for (const int outcome : SyncFromThreads(sync))
        EXPECT_EQ(outcome, ENOENT);
    std::filesystem::create_directory(folder);
    for (const int outcome : SyncFromThreads(sync))
        EXPECT_EQ(outcome, 0);
    std::filesystem::remove_all(folder);
}

// A change noted before another thread's flush is covered by that flush, with its outcome.
TEST(FolderSyncTest, AChangeNotedBeforeAnotherFlushIsCoveredByIt)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vyr-folder-ticket-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    CFolderSync sync(folder.string());
    int error = -1;
    const CFolderSync::Ticket noted = sync.Changed();
    EXPECT_FALSE(sync.HasSynced(noted, error));
    std::thread([&] { EXPECT_EQ(sync.Sync(), 0); }).join();
    EXPECT_TRUE(sync.HasSynced(noted, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(sync.SyncSince(noted), 0);

    const CFolderSync::Ticket beforeLoss = sync.Changed();
    EXPECT_FALSE(sync.HasSynced(beforeLoss, error));
    std::filesystem::remove_all(folder);
    std::thread([&] { EXPECT_EQ(sync.Sync(), ENOENT); }).join();
    EXPECT_TRUE(sync.HasSynced(beforeLoss, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(sync.SyncSince(beforeLoss), ENOENT);
}
