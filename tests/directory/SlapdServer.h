#pragma once
// A real slapd for the tests: started in a temporary folder on a free loopback port with the
// test schema and data, stopped and removed again afterwards.

#include <string>
#include <sys/types.h>

class CSlapdServer
{
public:
    CSlapdServer();
    ~CSlapdServer();
    CSlapdServer(const CSlapdServer&) = delete;
    CSlapdServer& operator=(const CSlapdServer&) = delete;

    std::string Url() const;
    // Stops the server and starts it again on the same port, dropping every connection.
    void Restart();
    // The rootdn and its password, for the tests of the simple bind.
    static const char* AdminDn();
    static const char* AdminPassword();

    // One server per test program, started on first use and stopped when the program ends.
    static CSlapdServer& Shared();

private:
    void WriteConfiguration() const;
    void LoadData() const;
    bool StartOnFreePort();
    bool StartOnPort();
    bool WaitUntilAnswering() const;
    void Stop();

    std::string m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};
