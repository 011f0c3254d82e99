#pragma once
// Loopback addresses and ports for the stand-in servers of the directory tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>
#include <string>

inline sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binds the socket to a port the kernel picks and returns that port; a stream socket listens with
// the backlog as well. Throws with the text when any step fails.
inline int BindToLoopback(int socket, int backlog, const std::string& failure)
{
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (backlog >= 0 && listen(socket, backlog) != 0))
        throw std::runtime_error(failure);
    return ntohs(address.sin_port);
}
