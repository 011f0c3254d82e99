#pragma once
// Flushes a folder for several threads at once: a flush that began after a thread's change to
// the folder makes that change durable, so threads that ask while one flush runs share the next
// one instead of each writing the folder on its own. A thread may note its change first and ask
// for the flush later, after other work: by then another thread's flush often covers it.

#include <condition_variable>
#include <mutex>
#include <string>

class CFolderSync
{
public:
    // Names a moment in the folder's changes: every flush that begins after it covers them.
    using Ticket = unsigned long long;

    explicit CFolderSync(std::string folder);

    // Taken right after a change to the folder.
    Ticket Changed();
    // Returns once the changes made before the ticket are durable. 0 or the errno of a flush
    // that was to cover them.
    int SyncSince(Ticket ticket);
    // Returns once every change made to the folder before the call is durable.
    int Sync() { return SyncSince(Changed()); }
    // Without waiting: whether a flush has ended that covers the ticket, with its outcome in error.
    bool HasSynced(Ticket ticket, int& error);

private:
    std::string m_folder;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    unsigned long long m_started = 0;      // flushes begun so far
    unsigned long long m_finishedUpTo = 0; // the number of the last flush that ended
    unsigned long long m_lastFailed = 0;   // the number of the last flush that failed
    int m_lastError = 0;
    bool m_running = false;
};
