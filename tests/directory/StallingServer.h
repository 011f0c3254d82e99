#pragma once
// A TCP server on a loopback port that accepts connections and then never completes a TLS
// handshake: it says nothing at all, or it first grants StartTLS and then falls silent.

#include <atomic>
#include <string>
#include <thread>

class CStallingServer
{
public:
    enum class Mode
    {
        Silent,
        GrantStartTls,
    };

    explicit CStallingServer(Mode mode);
    ~CStallingServer();
    CStallingServer(const CStallingServer&) = delete;
    CStallingServer& operator=(const CStallingServer&) = delete;

    std::string Url(const char* scheme) const;

private:
    void Serve();

    Mode m_mode;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
