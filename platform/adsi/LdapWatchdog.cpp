#include "platform/adsi/LdapWatchdog.h"

#include <sys/socket.h>

CLdapWatchdog& CLdapWatchdog::Instance()
{
    // Never destroyed: a directory probe may still use it while the process ends.
    static CLdapWatchdog* const watchdog = new CLdapWatchdog;
    return *watchdog;
}

CLdapWatchdog::~CLdapWatchdog()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

CLdapWatchdog::Ticket CLdapWatchdog::Arm(int socket, Clock::time_point deadline)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable())
        m_thread = std::thread(&CLdapWatchdog::Run, this);
    const Ticket ticket = m_nextTicket++;
    m_watches.emplace(ticket, Watch{socket, deadline, false});
    if (!m_wakesAt || deadline < *m_wakesAt)
        m_changed.notify_all();
    return ticket;
}

bool CLdapWatchdog::Disarm(Ticket ticket)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_watches.find(ticket);
    if (found == m_watches.end())
        return false;
    const bool fired = found->second.fired;
    m_watches.erase(found);
    return fired;
}

// Called with the lock held: the socket cannot be disarmed and closed while it is shut down here.
// Only the reading side: a blocked read returns at once, while a write that libldap still makes
// (a TLS alert, the unbind) goes out as before instead of raising SIGPIPE in the mail server.
void CLdapWatchdog::FireDue(Clock::time_point now)
{
    for (auto& [ticket, watch] : m_watches)
        if (!watch.fired && watch.deadline <= now)
        {
            shutdown(watch.socket, SHUT_RD);
            watch.fired = true;
        }
}

void CLdapWatchdog::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping)
    {
        FireDue(Clock::now());
        std::optional<Clock::time_point> next;
        for (const auto& [ticket, watch] : m_watches)
            if (!watch.fired && (!next || watch.deadline < *next))
                next = watch.deadline;
        m_wakesAt = next;
        if (next)
            m_changed.wait_until(lock, *next);
        else
            m_changed.wait(lock);
        m_wakesAt.reset();
    }
}
