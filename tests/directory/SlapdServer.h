#pragma once
// A real slapd for the tests: started in a temporary folder on a free loopback port with the
// test schema and data, stopped and removed again afterwards.

#include <string>
#include <sys/types.h>

class CSlapdServer
{
public:
    struct Options
    {
        // The rootDSE names the capability of an Active Directory server.
        bool announceActiveDirectory = false;
        // With a certificate and its key (PEM files) the server also answers on an ldaps:// port
        // and offers StartTLS.
        std::string tlsCertificate;
        std::string tlsKey;
    };

    CSlapdServer();
    explicit CSlapdServer(Options options);
    ~CSlapdServer();
    CSlapdServer(const CSlapdServer&) = delete;
    CSlapdServer& operator=(const CSlapdServer&) = delete;

    std::string Url() const;
    // The server's local socket, "ldapi://" with the path percent-encoded.
    std::string LdapiUrl() const;
    // The TLS port, as "ldaps://<host>:<port>" (only with a certificate).
    std::string LdapsUrl(const std::string& host = "127.0.0.1") const;
    // Takes effect at the next Restart.
    void ChangeAdminPassword(const std::string& password);
    // Stops the server and starts it again on the same port, dropping every connection.
    void Restart();
    // Stops the server's process (SIGSTOP): connections are still accepted by the system, but
    // nothing is answered until Resume.
    void Pause() const;
    void Resume() const;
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
    bool AcceptsOnEveryListener() const;
    void Stop();

    std::string ListenUrls() const;

    Options m_options;
    std::string m_adminPassword;
    std::string m_folder;
    int m_port = 0;
    int m_tlsPort = 0;
    pid_t m_pid = -1;
};
