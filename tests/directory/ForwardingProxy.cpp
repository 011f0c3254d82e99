/*
 * Relays TCP connections from a loopback port to a target port on loopback, so tests can watch and
 * disrupt traffic to a directory server. The constructor opens the listener and a wake pipe and
 * starts Serve on its own thread. Serve polls the listener, the pipe and each non-silent
 * client/server pair, accepts new pairs and copies bytes both ways through Forward, passing client
 * bytes to CountRequests. All state is guarded by m_mutex, which Serve releases only while
 * polling.
 */
#include "tests/directory/ForwardingProxy.h"

#include "tests/directory/LoopbackSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

CForwardingProxy::CForwardingProxy(int targetPort) : m_targetPort(targetPort)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_port = BindToLoopback(m_listener, 16, "cannot start the proxy");
    // Serve polls the pipe's read end, so a byte written to it ends a wait early.
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the proxy");
    m_thread = std::thread(&CForwardingProxy::Serve, this);
}

CForwardingProxy::~CForwardingProxy()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    const char wake = 0;
    if (write(m_wake[1], &wake, 1) < 0)
    {
        // The thread still ends at its next poll timeout.
    }
    // Sockets are closed only after the join, so Serve never touches a closed descriptor.
    m_thread.join();
    for (const Pair& pair : m_pairs)
    {
        close(pair.client);
        close(pair.server);
    }
    close(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
}

std::string CForwardingProxy::Url() const
{
    return "ldap://127.0.0.1:" + std::to_string(m_port);
}

void CForwardingProxy::SilenceOpenConnections()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Silent pairs stay open but are no longer polled, so their peers see neither an answer nor a
    // close.
    for (Pair& pair : m_pairs)
        pair.silent = true;
}

void CForwardingProxy::StopAfterSearches(int searches)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The limit counts from now: with m_searches at 3 and searches 1, the fourth search passes and
    // the fifth silences every pair.
    m_lastForwardedSearch = m_searches + searches;
}

int CForwardingProxy::AcceptedConnections() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_accepted;
}

int CForwardingProxy::SearchRequests() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_searches;
}

// Takes the complete LDAP messages off the front of the client's bytes: SEQUENCE { messageID
// INTEGER, protocolOp }, where a protocolOp of [APPLICATION 3] is a search request.
void CForwardingProxy::CountRequests(std::string& requests)
{
    constexpr unsigned char SearchRequestTag = 0x63;
    const auto byte = [&requests](size_t at) { return static_cast<unsigned char>(requests[at]); };
    while (requests.size() >= 2)
    {
        size_t length = byte(1);
        size_t start = 2;
        // Long form: 0x82 0x01 0x00 gives two length bytes, length 256 and content at offset 4; a
        // short form such as 0x0C is the length itself.
        if (length & 0x80)
        {
            const size_t digits = length & 0x7F;
            // An incomplete header or message stays buffered until more bytes arrive, so a message
            // split across reads is counted once.
            if (requests.size() < 2 + digits)
                return;
            length = 0;
            for (size_t i = 0; i < digits; ++i)
                length = length << 8 | byte(2 + i);
            start += digits;
        }
        if (requests.size() < start + length)
            return;
        // Skips the messageID TLV: for 02 01 05 at start, the operation tag sits at start+3.
        const size_t operation = length >= 2 ? start + 2 + byte(start + 1) : start + length;
        if (operation < start + length && byte(start) == 0x02 && byte(operation) == SearchRequestTag)
            ++m_searches;
        requests.erase(0, start + length);
    }
}

void CForwardingProxy::Accept()
{
    const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = LoopbackAddress(m_targetPort);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
    {
        close(client);
        if (server >= 0)
            close(server);
        return;
    }
    // A pair accepted after the search limit was passed starts silent.
    m_pairs.push_back({client, server, m_stopped, std::string()});
    ++m_accepted;
}

bool CForwardingProxy::Forward(int from, int to, std::string* requests)
{
    char buffer[16384];
    const ssize_t length = read(from, buffer, sizeof buffer);
    if (length <= 0)
        return false;
    if (requests)
    {
        requests->append(buffer, static_cast<size_t>(length));
        CountRequests(*requests);
        // Past the limit the bytes just read are dropped rather than written; returning true keeps
        // the pair open.
        if (m_lastForwardedSearch >= 0 && m_searches > m_lastForwardedSearch)
        {
            m_stopped = true;
            for (Pair& pair : m_pairs)
                pair.silent = true;
            return true;
        }
    }
    // Loops because write may accept fewer bytes than asked.
    for (ssize_t written = 0; written < length;)
    {
        const ssize_t count = write(to, buffer + written, static_cast<size_t>(length - written));
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

void CForwardingProxy::Serve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping)
    {
        std::vector<pollfd> watched = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // Maps each watched entry to its pair index; the listener and pipe entries hold
        // placeholders.
        std::vector<size_t> owners = {0, 0};
        for (size_t i = 0; i < m_pairs.size(); ++i)
            if (!m_pairs[i].silent)
            {
                watched.push_back({m_pairs[i].client, POLLIN, 0});
                watched.push_back({m_pairs[i].server, POLLIN, 0});
                owners.push_back(i);
                owners.push_back(i);
            }
        lock.unlock();
        // The 100 ms timeout lets m_stopping be seen even without a wake byte.
        poll(watched.data(), watched.size(), 100);
        lock.lock();
        // Accept only appends to m_pairs, so the indices in owners stay valid for this pass.
        if (watched[0].revents & POLLIN)
            Accept();
        std::vector<size_t> closed;
        for (size_t w = 2; w < watched.size(); ++w)
        {
            if (!(watched[w].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Pair& pair = m_pairs[owners[w]];
            // Forward may have silenced this pair earlier in the same pass.
            if (pair.silent)
                continue;
            const bool fromClient = watched[w].fd == pair.client;
            if (!Forward(watched[w].fd, fromClient ? pair.server : pair.client,
                         fromClient ? &pair.request : nullptr))
                closed.push_back(owners[w]);
        }
        // Indices ascend and repeat when both sockets of a pair fail; erasing from the back keeps
        // lower indices valid, and the duplicate check erases each pair once.
        for (auto index = closed.rbegin(); index != closed.rend(); ++index)
        {
            if (*index >= m_pairs.size() || (index != closed.rbegin() && *index == *(index - 1)))
                continue;
            close(m_pairs[*index].client);
            close(m_pairs[*index].server);
            m_pairs.erase(m_pairs.begin() + static_cast<long>(*index));
        }
    }
}
