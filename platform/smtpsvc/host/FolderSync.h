#pragma once
// Flushes a folder for several threads at once: a flush that began after a thread's change to
// the folder makes that change durable, so threads that ask while one flush runs share the next
// one instead of each writing the folder on its own.

#include <condition_variable>
#include <mutex>
#include <string>

class CFolderSync
{
public:
    explicit CFolderSync(std::string folder);

    // Returns once every change made to the folder before the call is durable. 0 or the errno
    // of a flush that was to cover it.
    int Sync();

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
