#pragma once
// One connection to an LDAP server and its state, kept in one place: closed, connected, bound
// (usable, and the only state in which the pool takes it back) or broken (never used again). A
// lookup (the bind of a directory object and everything asked of it) has one deadline, the
// configured time limit from its start: every network step (connect, TLS handshake, bind, each
// search) ends there. libldap's own limits bound the connect and the wait for results, a
// watchdog shuts the socket down when a step outlives the deadline anyway (a TLS handshake that
// never completes). A directory that let the deadline pass unanswered is given up for a while
// (see CDirectoryAvailability).

#include "platform/adsi/DirectoryEntry.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/adsi/LdapWatchdog.h"

#include <ldap.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CLdapConnection
{
public:
    enum class State
    {
        Closed,
        Connected, // reached (and secured), not yet bound
        Bound,
        Broken,
    };

    explicit CLdapConnection(const CDirectorySettings& settings);
    ~CLdapConnection();
    CLdapConnection(const CLdapConnection&) = delete;
    CLdapConnection& operator=(const CLdapConnection&) = delete;

    // Connects, secures (ldaps://, StartTLS) and binds by the lookup's deadline. Throws
    // CDirectoryError; the connection is then broken.
    void Open();
    // The entries with their names as the server wrote them; a base that does not exist gives
    // none. Throws CDirectoryError. A connection that comes back from the pool may have been
    // closed by the server while it was idle: when its first search finds it closed, it connects
    // afresh once, by the same deadline. One that gets no answer in time is not tried again.
    std::vector<CDirectoryEntry> Search(const std::string& base, int scope, const std::string& filter,
                                        const std::vector<std::string>& attributes);

    State GetState() const;
    // Starts a lookup on a connection taken from the pool, with the settings' time limits (the
    // other settings are those it was bound with): a new deadline, and a first search that may
    // find the connection closed (see Search).
    void ReuseForLookup(const CDirectorySettings& settings);

private:
    class CStep;
    class CKerberosBind;
    struct CHooks;
    struct LdapCloser
    {
        void operator()(LDAP* ld) const;
    };

    static int OnConnected(LDAP* ld, Sockbuf* socket, LDAPURLDesc* server, struct sockaddr* address,
                           ldap_conncb* context);
    static void OnClosing(LDAP* ld, Sockbuf* socket, ldap_conncb* context);
    void Connected(Sockbuf* socket, std::atomic<unsigned long>* sends);
    void Closing();

    void Initialize();
    void SetConnectionOptions(LDAP* ld);
    bool UsesLdaps() const;
    std::string HostOfUrl() const;
    std::string ExplainTlsFailure();
    void StartTls();
    bool PasswordTravelsProtected() const;
    void Bind();
    // A GSSAPI bind asks the Kerberos KDC outside the LDAP connection, where neither libldap's
    // limits nor the watchdog reach: it runs on a thread of its own, and at the deadline the
    // lookup lets go of it (and of the handle, which the thread closes when Kerberos gives up).
    int BindByKerberos();
    int TakeBackKerberosBind(CKerberosBind& bind);
    void ArmWatchdog();
    void DisarmWatchdog();
    // What is left of the lookup's time, never quite nothing (libldap takes zero as no limit).
    struct timeval RemainingTime() const;
    void ApplyRemainingTime(LDAP* ld) const;
    int SearchOnce(const std::string& base, int scope, const std::string& filter,
                   const std::vector<std::string>& attributes, LDAPMessage** result);
    std::vector<CDirectoryEntry> ReadEntries(LDAPMessage* result) const;
    bool ReachedDeadline() const;
    [[noreturn]] void Fail(int code, const std::string& action);
    [[noreturn]] void FailUnanswered(const std::string& action);
    [[noreturn]] void FailWithoutAnswer(const std::string& failure);

    CDirectorySettings m_settings;
    std::mutex m_mutex;
    State m_state = State::Closed;
    bool m_reused = false;
    CLdapWatchdog::Clock::time_point m_lookupDeadline;
    // The step that runs now: its deadline, the socket once libldap has connected it, the
    // watchdog's ticket for it, and whether the watchdog ended it.
    std::optional<CLdapWatchdog::Clock::time_point> m_deadline;
    int m_socket = -1;
    CLdapWatchdog::Ticket m_ticket = 0;
    bool m_timedOut = false;
    // Whether the socket sends without raising SIGPIPE (see CLdapSocketLayers).
    bool m_sendsQuietly = false;
    // The callbacks of the handle; shared with a Kerberos bind that may outlive the connection.
    std::shared_ptr<CHooks> m_hooks;
    // Last: the handle goes first, while the callbacks it calls on closing still exist.
    std::unique_ptr<LDAP, LdapCloser> m_ld;
};
