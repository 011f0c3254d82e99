#pragma once
// A TCP proxy on a loopback port in front of a server: it forwards every connection until it is
// told to drop the ones open now silently, as a network that loses a connection does (no FIN, no
// reset: the bytes just stop). Connections made afterwards are forwarded again. Or it stops for
// good after some more search requests. It counts the
// connections and the search requests that the clients made.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CForwardingProxy
{
public:
    explicit CForwardingProxy(int targetPort);
    ~CForwardingProxy();
    CForwardingProxy(const CForwardingProxy&) = delete;
    CForwardingProxy& operator=(const CForwardingProxy&) = delete;

    std::string Url() const;
    void SilenceOpenConnections();
    // Forwards the next search requests, then nothing more of any connection, as a server that
    // stops after answering them.
    void StopAfterSearches(int searches);
    int AcceptedConnections() const;
    int SearchRequests() const;

private:
    struct Pair
    {
        int client;
        int server;
        bool silent;
        std::string request; // the client's bytes of a request not yet complete
    };

    void Serve();
    void Accept();
    // False when either side closed.
    bool Forward(int from, int to, std::string* requests);
    void CountRequests(std::string& requests);

    int m_targetPort;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    int m_accepted = 0;
    int m_searches = 0;
    int m_lastForwardedSearch = -1; // none: no limit
    bool m_stopped = false;
    std::vector<Pair> m_pairs;
    bool m_stopping = false;
    std::thread m_thread;
};
