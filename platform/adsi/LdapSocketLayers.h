#pragma once
// What a directory connection's socket gets from libldap's I/O stack on top of the plain socket:
//  - a read-ahead buffer: libldap reads each message in two reads (its header, then the rest) and
//    asks poll() before each message; with the buffer, one read takes in whatever the server has
//    sent (all entries of a search, often), and messages already in the buffer need no poll();
//  - sends that never raise SIGPIPE: a peer that has closed the connection (a server restarted, a
//    pooled connection dropped while idle) makes the send fail with EPIPE instead of ending the
//    mail server, without holding the signal back around every request.
// Both sit below TLS and SASL, which read and write through them.

#include <lber.h>

#include <atomic>

class CLdapSocketLayers
{
public:
    // Adds both to the connection's socket, counting its sends when a counter is given; false
    // when libldap took neither (the caller must then keep SIGPIPE away itself).
    static bool Install(Sockbuf* socket, std::atomic<unsigned long>* sends);
};
