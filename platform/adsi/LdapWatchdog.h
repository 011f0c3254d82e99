#pragma once
// Ends stalled network steps of directory connections: at a step's deadline the reading side of
// the step's socket is shut down, so a blocking read inside libldap returns at once. libldap bounds the
// TCP connect and the wait for an operation's result, but not a TLS handshake with a server that
// accepted the connection and then says nothing.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

class CLdapWatchdog
{
public:
    using Clock = std::chrono::steady_clock;
    using Ticket = unsigned long long;

    // The one watchdog of the process; its thread starts with the first watch.
    static CLdapWatchdog& Instance();
    ~CLdapWatchdog();
    CLdapWatchdog(const CLdapWatchdog&) = delete;
    CLdapWatchdog& operator=(const CLdapWatchdog&) = delete;

    // Watches the socket until Disarm: at the deadline it is shut down (not closed; its owner
    // still closes it).
    Ticket Arm(int socket, Clock::time_point deadline);
    // Stops watching; true when the deadline came first and the socket was shut down. After this
    // returns the watchdog never touches the socket again, so its owner may close it.
    bool Disarm(Ticket ticket);

private:
    struct Watch
    {
        int socket;
        Clock::time_point deadline;
        bool fired;
    };

    CLdapWatchdog() = default;
    void Run();
    void FireDue(Clock::time_point now);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<Ticket, Watch> m_watches;
    // When the thread wakes next by itself: a watch due no earlier needs no wake-up of its own,
    // so the steps of a lookup, which share one deadline, cost no thread switches.
    std::optional<Clock::time_point> m_wakesAt;
    Ticket m_nextTicket = 1;
    bool m_stopping = false;
    std::thread m_thread;
};
