#pragma once
// The SMTP service as a mail server meets it: an SMTP server that takes each message through
// the post-categorize event and sends it on to the next hop before it answers. A thread serves
// each client session (kept for the next one a while); the event runs on a fixed set of worker threads.

#include "platform/smtpsvc/host/SessionThreads.h"
#include "platform/smtpsvc/host/SmtpFilterSettings.h"
#include "platform/smtpsvc/host/TransportWorkers.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class CSmtpFilterServer
{
public:
    // Receives the lines to report, from any thread, one call at a time.
    using Reporter = std::function<void(const std::string& line)>;

    CSmtpFilterServer(CSmtpFilterSettings settings, Reporter reporter);
    ~CSmtpFilterServer();
    CSmtpFilterServer(const CSmtpFilterServer&) = delete;
    CSmtpFilterServer& operator=(const CSmtpFilterServer&) = delete;

    // Binds the listening socket. 0, or the errno with error set.
    int Listen(std::string& error);
    // ADDRESS:PORT as bound: a port 0 to listen on becomes the one that the system chose.
    std::string ListeningOn() const;
    // Serves clients until stop is set; then refuses new ones with 421, lets every session
    // finish the message it has in hand and returns when all have ended.
    void Run(const std::atomic<bool>& stop);

    // Room that a message needs at the next hop beyond the filter's own size limit, for what the
    // sinks add to it.
    static constexpr std::uint64_t kDisclaimerRoom = 1024 * 1024;

private:
    // Asks the next hop what it offers and warns about what will refuse or change mail: a size
    // limit without room for the disclaimer, no 8BITMIME.
    void CheckNextHop();
    void Accept(const std::atomic<bool>& stop);
    void StartSession(int fd, std::string peer, const std::atomic<bool>& stop);
    void RefuseWaitingClients();
    void WaitForSessions();
    void Report(const std::string& line);

    CSmtpFilterSettings m_settings;
    Reporter m_reporter;
    std::mutex m_reportLock;
    int m_listenFd = -1;
    CTransportWorkers m_workers;

    std::mutex m_sessionLock;
    std::condition_variable m_sessionEnded;
    std::size_t m_sessions = 0;
    // Last, so that it is the first to go: its threads finish what is left of their sessions
    // after the server counted them ended.
    CSessionThreads m_sessionThreads;
};
