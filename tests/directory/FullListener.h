#pragma once
// A loopback listener that never accepts, with its accept queue full: a connection to it gets no
// answer at all, as one to a host that is down or behind a firewall that drops.

#include <string>
#include <vector>

class CFullListener
{
public:
    CFullListener();
    ~CFullListener();
    CFullListener(const CFullListener&) = delete;
    CFullListener& operator=(const CFullListener&) = delete;

    std::string Url() const;

private:
    int m_listener;
    int m_port = 0;
    std::vector<int> m_clients;
};
