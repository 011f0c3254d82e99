#include "platform/smtpsvc/host/FolderSync.h"

#include "platform/smtpsvc/DurableFile.h"

#include <utility>

CFolderSync::CFolderSync(std::string folder) : m_folder(std::move(folder)) {}

int CFolderSync::Sync()
{
    std::unique_lock lock(m_mutex);
    // A flush running now may have begun before the caller's change: only a later one counts.
    const unsigned long long needed = m_started + 1;
    while (m_finishedUpTo < needed)
    {
        if (m_running)
        {
            m_finished.wait(lock);
            continue;
        }
        m_running = true;
        const unsigned long long number = ++m_started;
        lock.unlock();
        // Opened by name each time, so a folder put in the place of the old one is the one flushed.
        const int error = SyncFolder(m_folder);
        lock.lock();
        m_running = false;
        m_finishedUpTo = number;
        if (error != 0)
        {
            m_lastFailed = number;
            m_lastError = error;
        }
        m_finished.notify_all();
    }
    return m_lastFailed >= needed ? m_lastError : 0;
}
