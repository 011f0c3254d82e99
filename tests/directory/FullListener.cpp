/*
 * Fills the accept queue of a loopback listener with nonblocking connections that are never
 * accepted, so that any later connection to Url() stalls without an answer. The clients stay open
 * until the destructor, because closing them would free room in the queue.
 */
#include "tests/directory/FullListener.h"

#include "tests/directory/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

CFullListener::CFullListener() : m_listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    m_port = BindToLoopback(m_listener, 0, "cannot listen on loopback");
    sockaddr_in address = LoopbackAddress(m_port);
    // Connections complete until the queue is full; the first one that does not shows that it is.
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (client < 0)
            throw std::runtime_error("cannot fill the accept queue");
        m_clients.push_back(client);
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd connected = {client, POLLOUT, 0};
        // A client that is not writable within 500 ms did not complete its connection, so the
        // queue is full; this client stays pending and the constructor returns.
        if (poll(&connected, 1, 500) == 0)
            return;
    }
    throw std::runtime_error("the accept queue does not fill");
}

CFullListener::~CFullListener()
{
    for (int client : m_clients)
        close(client);
    close(m_listener);
}

std::string CFullListener::Url() const
{
    return "ldap://127.0.0.1:" + std::to_string(m_port);
}
