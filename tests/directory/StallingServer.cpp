/*
 * Runs a loopback TCP listener on its own thread that accepts every connection and keeps it open
 * without ever completing TLS, so that client time limits can be tested. The constructor binds the
 * listener and starts Serve. The destructor sets m_stopping, joins the thread (which closes all
 * accepted clients) and only then closes the listener. In GrantStartTls mode, the first read from
 * each new client is answered with a StartTLS success, and nothing follows it.
 */
#include "tests/directory/StallingServer.h"

#include "tests/directory/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace
{
// The success response to a StartTLS request: LDAPMessage { messageID, ExtendedResponse {
// resultCode success, matchedDN "", diagnosticMessage "" } }, the message id filled in.
std::vector<unsigned char> StartTlsGranted(unsigned char messageId)
{
    return {0x30, 0x0c, 0x02, 0x01, messageId, 0x78, 0x07, 0x0a, 0x01, 0x00, 0x04, 0x00, 0x04, 0x00};
}

// The message id of a request whose id is one byte long ("30 len 02 01 id ..."); 1 otherwise.
unsigned char MessageIdOf(const unsigned char* request, ssize_t length)
{
    // For example, a request starting 30 1d 02 01 07 gives 7. A read of fewer than 5 bytes, a read
    // error (-1), a long-form length or a longer id gives 1.
    return length >= 5 && request[0] == 0x30 && request[1] < 0x80 && request[2] == 0x02 && request[3] == 0x01
               ? request[4]
               : 1;
}
} // namespace

CStallingServer::CStallingServer(Mode mode) : m_mode(mode)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_port = BindToLoopback(m_listener, 16, "cannot listen on loopback");
    m_thread = std::thread(&CStallingServer::Serve, this);
}

CStallingServer::~CStallingServer()
{
    m_stopping = true;
    m_thread.join();
    close(m_listener);
}

std::string CStallingServer::Url(const char* scheme) const
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port);
}

void CStallingServer::Serve()
{
    std::vector<int> clients;
    while (!m_stopping)
    {
        pollfd listener = {m_listener, POLLIN, 0};
        // The 50 ms poll timeout bounds how long the destructor waits for the loop to see
        // m_stopping.
        if (poll(&listener, 1, 50) <= 0)
            continue;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Accepted sockets stay open until the thread ends, so the client sees an established but
        // silent peer.
        clients.push_back(client);
        if (m_mode == Mode::GrantStartTls)
        {
            unsigned char request[256];
            const ssize_t length = read(client, request, sizeof request);
            const std::vector<unsigned char> response = StartTlsGranted(MessageIdOf(request, length));
            if (write(client, response.data(), response.size()) < 0)
                continue;
        }
    }
    for (int client : clients)
        close(client);
}
