#pragma once
// The threads that serve client sessions. A thread whose session ended waits a while for the
// next one, so that a mail server that opens a connection per message does not pay for a new
// thread (its stack mapped, touched and unmapped) with each; a thread that stays idle past the
// limit ends, so a burst of connections leaves no crowd of threads behind. A thread whose session
// handled a large message gives that memory back once it stands idle.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class CSessionThreads
{
public:
    explicit CSessionThreads(std::chrono::milliseconds idleLimit);
    // Waits until every thread has ended: the sessions must have ended before.
    ~CSessionThreads();
    CSessionThreads(const CSessionThreads&) = delete;
    CSessionThreads& operator=(const CSessionThreads&) = delete;

    // Runs the task on an idle thread, or on a new one. Throws std::system_error when no thread
    // can be made.
    void Start(std::function<void()> task);
    // Threads that exist now, busy or idle.
    std::size_t Threads() const;
    // Threads that wait for a session.
    std::size_t IdleThreads() const;

private:
    void Serve(std::function<void()> task);
    // The next task for a thread whose task ended, or none once it stayed idle too long.
    std::function<void()> NextTask(std::unique_lock<std::mutex>& lock);

    const std::chrono::milliseconds m_idleLimit;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::deque<std::function<void()>> m_pending;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};
