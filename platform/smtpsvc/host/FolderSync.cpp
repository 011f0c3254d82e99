#include "platform/smtpsvc/host/FolderSync.h"

#include "platform/smtpsvc/DurableFile.h"

#include <utility>

CFolderSync::CFolderSync(std::string folder) : m_folder(std::move(folder)) {}

// A flush running now may have begun before the change: only a later one counts.
CFolderSync::Ticket CFolderSync::Changed()
{
    std::lock_guard lock(m_mutex);
    return m_started + 1;
}

int CFolderSync::SyncSince(Ticket needed)
{
    std::unique_lock lock(m_mutex);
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

bool CFolderSync::HasSynced(Ticket ticket, int& error)
{
    std::lock_guard lock(m_mutex);
    if (m_finishedUpTo < ticket)
        return false;
    error = m_lastFailed >= ticket ? m_lastError : 0;
    return true;
}
