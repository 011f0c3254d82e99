#include "platform/smtpsvc/host/SessionThreads.h"

#include "platform/smtpsvc/host/FreedMemory.h"

#include <algorithm>
#include <thread>
#include <utility>

CSessionThreads::CSessionThreads(std::chrono::milliseconds idleLimit) : m_idleLimit(idleLimit) {}

CSessionThreads::~CSessionThreads()
{
    std::unique_lock lock(m_lock);
    m_stopping = true;
    m_wake.notify_all();
    m_ended.wait(lock, [this] { return m_threads == 0; });
}

std::size_t CSessionThreads::Threads() const
{
    std::lock_guard lock(m_lock);
    return m_threads;
}

std::size_t CSessionThreads::IdleThreads() const
{
    std::lock_guard lock(m_lock);
    return m_idle;
}

void CSessionThreads::Start(std::function<void()> task)
{
    std::unique_lock lock(m_lock);
    // Each idle thread takes one pending task: only when all of them have one is a thread made.
    if (m_idle > m_pending.size())
    {
        m_pending.push_back(std::move(task));
        m_wake.notify_one();
        return;
    }
    ++m_threads;
    lock.unlock();
    try
    {
        std::thread(&CSessionThreads::Serve, this, std::move(task)).detach();
    }
    catch (...)
    {
        lock.lock();
        --m_threads;
        m_ended.notify_all();
        throw;
    }
}

std::function<void()> CSessionThreads::NextTask(std::unique_lock<std::mutex>& lock)
{
    ++m_idle;
    const auto handed = [this] { return !m_pending.empty() || m_stopping; };
    const auto idleEnds = std::chrono::steady_clock::now() + m_idleLimit;
    // What the last session freed of a large message stays in this thread's heap until the thread
    // gives it back itself; a client that comes at once, as a mail server that opens a connection
    // per message does, finds it still there.
    if (CFreedMemory& memory = CFreedMemory::OfThisThread(); memory.IsOwed())
    {
        const auto givingBack = std::chrono::steady_clock::now() + CFreedMemory::kIdleBeforeGivingBack;
        if (!m_wake.wait_until(lock, std::min(givingBack, idleEnds), handed))
        {
            lock.unlock();
            memory.GiveBackOwnHeapIfOwed();
            lock.lock();
        }
    }
    m_wake.wait_until(lock, idleEnds, handed);
    --m_idle;
    if (m_pending.empty())
        return {};
    std::function<void()> task = std::move(m_pending.front());
    m_pending.pop_front();
    return task;
}

void CSessionThreads::Serve(std::function<void()> task)
{
    while (task)
    {
        task();
        task = {}; // what the task holds is let go before the thread waits
        std::unique_lock lock(m_lock);
        task = NextTask(lock);
        if (!task)
        {
            --m_threads;
            // Under the lock: the pool may end as soon as it sees the count at nought.
            m_ended.notify_all();
        }
    }
}
