/*
 * Accepts SMTP clients on one listening socket and runs each on a session thread with a
 * CSmtpSession that shares the worker threads. Run polls so that a set stop is seen within 200 ms,
 * then answers queued clients with 421, closes the socket, waits for the session count to reach
 * zero and joins the next-hop check. The count, under m_sessionLock, rises in Accept before a
 * thread starts and falls when its session ends or cannot start; m_sessionEnded wakes the waiter.
 */
#include "platform/smtpsvc/host/SmtpFilterServer.h"

#include "platform/smtpsvc/MessageSizeLimit.h"
#include "platform/smtpsvc/host/SmtpRelayClient.h"
#include "platform/smtpsvc/host/SmtpSession.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kAcceptWaitMs = 200;
constexpr int kBacklog = 128;
// The check of the next hop at start waits no longer than this, so that a stop is not held up.
constexpr std::chrono::seconds kCheckLimit{20};
// How long a session's thread waits for the next client before it ends: a mail server that has
// mail for the filter connects again within moments.
constexpr std::chrono::seconds kSessionThreadIdleLimit{60};

struct AddressListDeleter
{
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

std::string PeerText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET)
    {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(ipv4.sin_port));
    }
    if (address.ss_family == AF_INET6)
    {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(ipv6.sin6_port));
    }
    return text;
}

// The filter hands every message on to a next hop that trusts it (the mail server's return
// smtpd), so a client from another host could relay through it: only this host's clients are
// served, whatever address the service listens on.
bool IsLoopbackPeer(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
    if (address.ss_family == AF_INET6)
    {
        const in6_addr& ipv6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&ipv6))
            return true;
        // An IPv4-mapped address (::ffff:a.b.c.d) keeps the IPv4 octets in bytes 12 to 15, so byte
        // 12 is the first octet.
        return IN6_IS_ADDR_V4MAPPED(&ipv6) && ipv6.s6_addr[12] == 127;
    }
    return false;
}

// A one-line answer to a client that is not served; it may not wait for a slow reader.
void AnswerAndClose(int fd, const std::string& reply)
{
    // MSG_DONTWAIT drops the reply rather than block the accepting thread when the send buffer is
    // full, and MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE; the descriptor is
    // closed either way.
    [[maybe_unused]] const ssize_t sent = send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
}
} // namespace

CSmtpFilterServer::CSmtpFilterServer(CSmtpFilterSettings settings, Reporter reporter)
    : m_settings(std::move(settings)), m_reporter(std::move(reporter)), m_workers(m_settings.threads),
      m_sessionThreads(kSessionThreadIdleLimit)
{
}

// After Run the socket is already closed and m_listenFd is -1; this close covers a server that
// never ran.
CSmtpFilterServer::~CSmtpFilterServer()
{
    WaitForSessions();
    if (m_listenFd >= 0)
        close(m_listenFd);
}

void CSmtpFilterServer::Report(const std::string& line)
{
    std::lock_guard lock(m_reportLock);
    if (m_reporter)
        m_reporter(line);
}

int CSmtpFilterServer::Listen(std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string where = m_settings.listenAddress + ":" + m_settings.listenPort;
    if (const int result =
            getaddrinfo(m_settings.listenAddress.c_str(), m_settings.listenPort.c_str(), &hints, &found);
        result != 0)
    {
        error = "cannot listen on " + where + ": " + gai_strerror(result);
        return EINVAL;
    }
    // Only the first address found is bound; the list is freed on every return from here on.
    const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
    m_listenFd =
        socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    const int on = 1;
    // errno is taken at once, before building the message can change it; a socket made before a
    // failed bind or listen stays in m_listenFd for the destructor to close.
    if (m_listenFd < 0 || setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(m_listenFd, found->ai_addr, found->ai_addrlen) != 0 || listen(m_listenFd, kBacklog) != 0)
    {
        const int result = errno;
        error = "cannot listen on " + where + ": " + std::strerror(result);
        return result;
    }
    return 0;
}

std::string CSmtpFilterServer::ListeningOn() const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return m_settings.listenAddress + ":" + m_settings.listenPort;
    return PeerText(address);
}

void CSmtpFilterServer::CheckNextHop()
{
    CSmtpTimeouts timeouts = m_settings.timeouts;
    // Only this check's reply wait is capped: a configured 300 s becomes 20 s, while sessions keep
    // m_settings.timeouts.
    timeouts.reply = std::min(timeouts.reply, kCheckLimit);
    CSmtpRelayClient relay(m_settings.relayHost, m_settings.relayPort, m_settings.hostName, timeouts);
    const std::string where = "the next hop " + m_settings.relayHost + ":" + m_settings.relayPort;
    if (const CSmtpReply hello = relay.Connect(); hello.code != 250)
    {
        Report("cannot ask " + where + " what it offers now: " + hello.Text());
        return;
    }
    const CSmtpExtensions& offered = relay.Extensions();
    // For example a limit of 10485760 here asks the next hop for at least 11534336, so a SIZE of
    // 10485760 there draws the warning; a SIZE without a number (0) draws none.
    if (offered.sizeLimit != 0 && offered.sizeLimit < m_settings.maxMessageSize + kDisclaimerRoom)
        Report("warning: " + where + " takes messages of at most " + std::to_string(offered.sizeLimit) +
               " bytes, and SMTPSVC/MaxMessageSize is " + std::to_string(m_settings.maxMessageSize) +
               ": a message near that size that grows by the disclaimer will be refused; give the next hop a "
               "limit of at least " +
               std::to_string(m_settings.maxMessageSize + kDisclaimerRoom));
    if (!offered.eightBitMime)
        Report("warning: " + where +
               " does not offer 8BITMIME: messages with 8-bit content go on in a 7-bit form, or are refused "
               "(554 "
               "5.6.3) where there is none");
}

void CSmtpFilterServer::Run(const std::atomic<bool>& stop)
{
    // The check runs beside the accept loop so clients are served at once; it is joined only after
    // the sessions ended.
    std::thread check(&CSmtpFilterServer::CheckNextHop, this);
    while (!stop)
    {
        pollfd listening{m_listenFd, POLLIN, 0};
        if (poll(&listening, 1, kAcceptWaitMs) > 0)
            Accept(stop);
    }
    RefuseWaitingClients();
    WaitForSessions();
    check.join();
}

void CSmtpFilterServer::Accept(const std::atomic<bool>& stop)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd =
        accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
    {
        // With no descriptor free the connection stays queued and poll reports it again at once;
        // the sleep keeps the loop from spinning. Other failures are passed over until the next
        // poll.
        if (errno == EMFILE || errno == ENFILE)
        {
            Report(std::string("cannot take a connection: ") + std::strerror(errno));
            std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptWaitMs));
        }
        return;
    }
    // Refused before the count is raised, so such clients never take a session place.
    if (!IsLoopbackPeer(address))
    {
        Report("refused a client of another host: " + PeerText(address));
        AnswerAndClose(fd,
                       "554 5.7.1 " + m_settings.hostName + " Access denied: mail from this host only\r\n");
        return;
    }
    {
        std::lock_guard lock(m_sessionLock);
        // The count is raised here, before the thread exists, so WaitForSessions cannot miss a
        // session that is about to start.
        if (m_sessions >= m_settings.maxConnections)
        {
            AnswerAndClose(fd,
                           "421 4.7.0 " + m_settings.hostName + " Too many connections, try again later\r\n");
            return;
        }
        ++m_sessions;
    }
    StartSession(fd, PeerText(address), stop);
}

void CSmtpFilterServer::StartSession(int fd, std::string peer, const std::atomic<bool>& stop)
{
    try
    {
        // stop is captured by reference: Run waits for every session before it returns, so stop
        // outlives them.
        m_sessionThreads.Start(
            [this, fd, peer = std::move(peer), &stop]
            {
                try
                {
                    // Each session takes the size limit as the registry sets it when it begins:
                    // its EHLO announces it, and the session holds the client to what it
                    // announced.
                    CSmtpFilterSettings settings = m_settings;
                    settings.maxMessageSize = CMessageSizeLimit::Read();
                    CSmtpSession session(fd, peer, settings, m_workers, stop,
                                         [this](const std::string& line) { Report(line); });
                    session.Run();
                }
                catch (const std::exception& error)
                {
                    // No memory for one session ends that session, not the service; what it
                    // had in hand stays with its client.
                    Report(peer + ": the session ended: " + error.what());
                }
                // Lowered only after the session object and its settings copy are gone, so a
                // WaitForSessions that returns finds no session object left.
                std::lock_guard lock(m_sessionLock);
                --m_sessions;
                m_sessionEnded.notify_all();
            });
    }
    catch (const std::system_error& error)
    {
        // The thread never started, so the place taken in Accept is given back here and the client
        // is told to retry.
        Report(std::string("cannot start a session: ") + error.what());
        AnswerAndClose(fd, "421 4.3.0 " + m_settings.hostName + " Local error, try again later\r\n");
        std::lock_guard lock(m_sessionLock);
        --m_sessions;
    }
}

void CSmtpFilterServer::RefuseWaitingClients()
{
    for (;;)
    {
        // The socket is nonblocking, so this ends once the queue is empty instead of waiting for a
        // client.
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        AnswerAndClose(fd,
                       "421 4.3.2 " + m_settings.hostName + " Service shutting down, try again later\r\n");
    }
    // With the socket closed the system refuses later connections while the sessions finish; -1
    // keeps the destructor from closing it again.
    close(m_listenFd);
    m_listenFd = -1;
}

void CSmtpFilterServer::WaitForSessions()
{
    std::unique_lock lock(m_sessionLock);
    m_sessionEnded.wait(lock, [this] { return m_sessions == 0; });
}
