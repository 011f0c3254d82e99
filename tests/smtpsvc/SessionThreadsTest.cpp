// The threads of serve's client sessions: a thread whose session ended takes the next one, sessions
// at once each have a thread, and threads left idle past their limit end.

#include "platform/smtpsvc/host/SessionThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace
{
// Generous: a loaded machine, a sanitizer build. Nothing waits this long when all is well.
constexpr auto kPatience = std::chrono::seconds(60);

// Tasks that record the thread they ran on and can be held until released.
class Recorder
{
public:
    std::function<void()> Task(bool held)
    {
        return [this, held]
        {
            std::unique_lock lock(m_lock);
            m_threads.insert(std::this_thread::get_id());
            ++m_started;
            m_changed.notify_all();
            m_changed.wait(lock, [this, held] { return !held || m_released; });
            ++m_finished;
            m_changed.notify_all();
        };
    }
    void Release()
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    bool WaitForStarted(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, kPatience, [this, count] { return m_started >= count; });
    }
    bool WaitForFinished(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, kPatience, [this, count] { return m_finished >= count; });
    }
    std::size_t DistinctThreads()
    {
        std::lock_guard lock(m_lock);
        return m_threads.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::thread::id> m_threads;
    int m_started = 0;
    int m_finished = 0;
    bool m_released = false;
};

// Waits until the count (of threads, or of idle ones) is reached.
bool WaitForCount(const CSessionThreads& threads, std::size_t (CSessionThreads::*count)() const,
                  std::size_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while ((threads.*count)() != expected)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace

TEST(SessionThreadsTest, SessionsOneAfterAnotherShareOneThread)
{
    Recorder recorder;
    CSessionThreads threads(kPatience);
    for (int session = 1; session <= 20; ++session)
    {
        threads.Start(recorder.Task(false));
        ASSERT_TRUE(recorder.WaitForFinished(session));
        // A session that ends as the next begins may leave its thread a moment too late for it:
        // here the next one waits until the thread is idle.
        ASSERT_TRUE(WaitForCount(threads, &CSessionThreads::IdleThreads, 1));
    }
    EXPECT_EQ(recorder.DistinctThreads(), 1u);
    EXPECT_EQ(threads.Threads(), 1u);
}

TEST(SessionThreadsTest, SessionsAtOnceEachHaveAThread)
{
    Recorder recorder;
    CSessionThreads threads(kPatience);
    constexpr int kSessions = 6;
    for (int session = 0; session < kSessions; ++session)
        threads.Start(recorder.Task(true));
    // Every held task started: none waits for another's thread.
    ASSERT_TRUE(recorder.WaitForStarted(kSessions));
    EXPECT_EQ(threads.Threads(), static_cast<std::size_t>(kSessions));
    recorder.Release();
    ASSERT_TRUE(recorder.WaitForFinished(kSessions));
}

TEST(SessionThreadsTest, IdleThreadsEndAfterTheirLimitAndNewSessionsStillRun)
{
    Recorder recorder;
    CSessionThreads threads(std::chrono::milliseconds(1));
    threads.Start(recorder.Task(false));
    threads.Start(recorder.Task(false));
    ASSERT_TRUE(recorder.WaitForFinished(2));
    EXPECT_TRUE(WaitForCount(threads, &CSessionThreads::Threads, 0));
    threads.Start(recorder.Task(false));
    EXPECT_TRUE(recorder.WaitForFinished(3));
}

TEST(SessionThreadsTest, EndingWaitsForTheSessionsThatRun)
{
    Recorder recorder;
    std::atomic<bool> ended{false};
    std::thread releaser;
    {
        CSessionThreads threads(kPatience);
        threads.Start(recorder.Task(true));
        ASSERT_TRUE(recorder.WaitForStarted(1));
        releaser = std::thread(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_FALSE(ended);
                recorder.Release();
            });
    }
    ended = true;
    releaser.join();
    EXPECT_TRUE(recorder.WaitForFinished(1));
}
