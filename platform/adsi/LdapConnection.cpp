#include "platform/adsi/LdapConnection.h"

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryAvailability.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/KerberosClient.h"
#include "platform/adsi/LdapSocketLayers.h"
#include "platform/adsi/PasswordFile.h"
#include "platform/adsi/TlsCertificateCheck.h"

#include <sasl/sasl.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <strings.h>
#include <thread>
#include <utility>

namespace
{
struct MessageFreer
{
    void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using MessagePtr = std::unique_ptr<LDAPMessage, MessageFreer>;

// libldap sets up its global options (and, with them, its TLS library) on first use without a
// lock; lookups that start on several threads at once would race there.
void InitializeLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       int version = 0;
                       ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version);
                       // The process-wide TLS context of client connections; a failure here is
                       // met again, and reported, by the first connection that needs TLS.
                       int client = 0;
                       ldap_set_option(nullptr, LDAP_OPT_X_TLS_NEWCTX, &client);
                   });
}

std::string GlobalTextOption(int option)
{
    char* value = nullptr;
    if (ldap_get_option(nullptr, option, &value) != LDAP_OPT_SUCCESS || !value)
        return std::string();
    std::string text = value;
    ldap_memfree(value);
    return text;
}

// libldap writes to its sockets with write(): a peer that has closed the connection (a server
// restarted, a pooled connection dropped while idle, the unbind at exit) would raise SIGPIPE and
// end the whole mail server. While libldap runs, SIGPIPE is held back on the calling thread and a
// SIGPIPE that it raised is taken off again; the write itself fails with EPIPE as it should. A
// socket that sends without raising it (see CLdapSocketLayers) needs none of this.
class CSigpipeHold
{
public:
    CSigpipeHold()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~CSigpipeHold()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1)
        {
            const struct timespec none = {0, 0};
            sigtimedwait(&m_pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    CSigpipeHold(const CSigpipeHold&) = delete;
    CSigpipeHold& operator=(const CSigpipeHold&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
};

// Failures of the connection itself rather than answers of the server: the connection is gone.
bool IsNetworkFailure(int code)
{
    return code == LDAP_SERVER_DOWN || code == LDAP_CONNECT_ERROR || code == LDAP_TIMEOUT;
}

HRESULT ResultOfLdapError(int code)
{
    switch (code)
    {
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
        return HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN);
    case LDAP_TIMEOUT:
    case LDAP_TIMELIMIT_EXCEEDED:
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    case LDAP_NO_SUCH_OBJECT:
        return HRESULT_FROM_WIN32(ERROR_DS_NO_SUCH_OBJECT);
    case LDAP_INVALID_CREDENTIALS:
        return HRESULT_FROM_WIN32(ERROR_LOGON_FAILURE);
    case LDAP_INSUFFICIENT_ACCESS:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_STRONG_AUTH_REQUIRED:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case LDAP_FILTER_ERROR:
        return HRESULT_FROM_WIN32(ERROR_DS_FILTER_UNKNOWN);
    default:
        return HRESULT_FROM_WIN32(ERROR_DS_GENERIC_ERROR);
    }
}

// SASL asks for nothing with GSSAPI: the service's Kerberos credentials (its keytab or ticket
// cache) are used as they are.
int QuietSaslInteraction(LDAP*, unsigned, void*, void* interactions)
{
    for (auto* interaction = static_cast<sasl_interact_t*>(interactions); interaction->id != SASL_CB_LIST_END;
         ++interaction)
    {
        interaction->result = interaction->defresult ? interaction->defresult : "";
        interaction->len =
            interaction->defresult ? static_cast<unsigned>(std::strlen(interaction->defresult)) : 0;
    }
    return LDAP_SUCCESS;
}

std::vector<char*> AttributeArray(const std::vector<std::string>& attributes)
{
    std::vector<char*> array;
    for (const std::string& attribute : attributes)
        array.push_back(const_cast<char*>(attribute.c_str()));
    array.push_back(nullptr);
    return array;
}
} // namespace

// One network step: the lookup's deadline holds from construction to destruction, a step that
// starts after it fails at once, and a step that the watchdog had to end leaves the connection
// broken.
class CLdapConnection::CStep
{
public:
    CStep(CLdapConnection& connection, const char* action) : m_connection(connection)
    {
        if (!m_connection.m_sendsQuietly)
            m_hold.emplace();
        m_connection.m_timedOut = false;
        if (CLdapWatchdog::Clock::now() >= m_connection.m_lookupDeadline)
            m_connection.FailUnanswered(action);
        m_connection.m_deadline = m_connection.m_lookupDeadline;
        if (m_connection.m_ld)
            m_connection.ApplyRemainingTime(m_connection.m_ld.get());
        m_connection.ArmWatchdog();
    }
    ~CStep()
    {
        m_connection.DisarmWatchdog();
        m_connection.m_deadline.reset();
        if (m_connection.m_timedOut)
            m_connection.m_state = State::Broken;
    }
    CStep(const CStep&) = delete;
    CStep& operator=(const CStep&) = delete;

private:
    CLdapConnection& m_connection;
    std::optional<CSigpipeHold> m_hold;
};

struct CLdapConnection::CHooks
{
    explicit CHooks(CLdapConnection* connection) : owner(connection)
    {
        callbacks.lc_add = &CLdapConnection::OnConnected;
        callbacks.lc_del = &CLdapConnection::OnClosing;
        callbacks.lc_arg = this;
    }

    ldap_conncb callbacks{};
    std::mutex mutex;
    // Null once the lookup let go of a Kerberos bind: the handle is then no longer the connection's.
    CLdapConnection* owner;
    // The sends through the connection's socket.
    std::atomic<unsigned long> sends{0};
};

// A GSSAPI bind on a thread of its own. The handle is the bind's while it runs; when the lookup
// has let go of it, the thread closes it at its end.
class CLdapConnection::CKerberosBind
{
public:
    static void Run(const std::shared_ptr<CKerberosBind>& bind)
    {
        std::optional<CSigpipeHold> hold;
        if (!bind->sendsQuietly)
            hold.emplace();
        int result = LDAP_LOCAL_ERROR;
        std::string failure;
        try
        {
            if (!bind->clientKeytab.empty())
                CKerberosClient::UseKeytabOnThisThread(bind->clientKeytab);
            result = ldap_sasl_interactive_bind_s(bind->ld.get(), nullptr, "GSSAPI", nullptr, nullptr,
                                                  LDAP_SASL_QUIET, QuietSaslInteraction, nullptr);
        }
        catch (const std::exception& error)
        {
            failure = error.what();
        }
        std::unique_lock<std::mutex> lock(bind->mutex);
        bind->done = true;
        bind->result = result;
        bind->failure = failure;
        if (!bind->abandoned)
        {
            bind->finished.notify_all();
            return;
        }
        lock.unlock();
        bind->ld.reset();
    }

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    int result = LDAP_LOCAL_ERROR;
    // A failure of Kerberos itself, before any bind request.
    std::string failure;
    std::string clientKeytab;
    bool sendsQuietly = false;
    // Before the handle: it calls them when it is closed.
    std::shared_ptr<CHooks> hooks;
    std::unique_ptr<LDAP, LdapCloser> ld;
};

void CLdapConnection::LdapCloser::operator()(LDAP* ld) const
{
    const CSigpipeHold hold;
    ldap_unbind_ext_s(ld, nullptr, nullptr);
}

CLdapConnection::CLdapConnection(const CDirectorySettings& settings)
    : m_settings(settings),
      m_lookupDeadline(CLdapWatchdog::Clock::now() + std::chrono::seconds(settings.timeoutSeconds))
{
    m_hooks = std::make_shared<CHooks>(this);
}

CLdapConnection::~CLdapConnection() = default;

int CLdapConnection::OnConnected(LDAP*, Sockbuf* socket, LDAPURLDesc*, struct sockaddr*, ldap_conncb* context)
{
    auto* hooks = static_cast<CHooks*>(context->lc_arg);
    const std::lock_guard<std::mutex> lock(hooks->mutex);
    if (hooks->owner)
        hooks->owner->Connected(socket, &hooks->sends);
    else
        CLdapSocketLayers::Install(socket, nullptr);
    return 0;
}

void CLdapConnection::OnClosing(LDAP*, Sockbuf*, ldap_conncb* context)
{
    auto* hooks = static_cast<CHooks*>(context->lc_arg);
    const std::lock_guard<std::mutex> lock(hooks->mutex);
    if (hooks->owner)
        hooks->owner->Closing();
}

void CLdapConnection::Connected(Sockbuf* socket, std::atomic<unsigned long>* sends)
{
    ber_socket_t descriptor = -1;
    if (ber_sockbuf_ctrl(socket, LBER_SB_OPT_GET_FD, &descriptor) == 1 && descriptor >= 0)
    {
        m_socket = descriptor;
        ArmWatchdog();
    }
    m_sendsQuietly = CLdapSocketLayers::Install(socket, sends);
}

void CLdapConnection::Closing()
{
    DisarmWatchdog();
    m_socket = -1;
    m_sendsQuietly = false;
}

void CLdapConnection::ArmWatchdog()
{
    if (m_ticket == 0 && m_deadline && m_socket >= 0)
        m_ticket = CLdapWatchdog::Instance().Arm(m_socket, *m_deadline);
}

void CLdapConnection::DisarmWatchdog()
{
    if (m_ticket == 0)
        return;
    if (CLdapWatchdog::Instance().Disarm(m_ticket))
        m_timedOut = true;
    m_ticket = 0;
}

CLdapConnection::State CLdapConnection::GetState() const
{
    return m_state;
}

void CLdapConnection::ReuseForLookup(const CDirectorySettings& settings)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = settings;
    m_reused = true;
    m_lookupDeadline = CLdapWatchdog::Clock::now() + std::chrono::seconds(m_settings.timeoutSeconds);
}

struct timeval CLdapConnection::RemainingTime() const
{
    using namespace std::chrono;
    const auto left = std::max(duration_cast<microseconds>(m_lookupDeadline - CLdapWatchdog::Clock::now()),
                               microseconds(1000));
    return {static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
}

void CLdapConnection::ApplyRemainingTime(LDAP* ld) const
{
    struct timeval limit = RemainingTime();
    // The server's own limit is whole seconds: what is left, rounded up.
    const int seconds = static_cast<int>(limit.tv_sec) + (limit.tv_usec > 0 ? 1 : 0);
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &limit);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &limit);
    ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &seconds);
}

void CLdapConnection::FailUnanswered(const std::string& action)
{
    FailWithoutAnswer(action + " failed: no answer within " + std::to_string(m_settings.timeoutSeconds) +
                      " s");
}

void CLdapConnection::FailWithoutAnswer(const std::string& failure)
{
    DisarmWatchdog();
    m_state = State::Broken;
    CDirectoryAvailability::Instance().FoundSilent(m_settings, failure);
    throw CDirectoryError(HRESULT_FROM_WIN32(ERROR_TIMEOUT), "Directory " + m_settings.url + ": " + failure);
}

// libldap ends a connect that gets no answer (a host that is down, a port that a firewall drops,
// a listener whose accept queue is full) at its network limit, which is the rest of the lookup's
// time, and then reports the server as down, as it does for a refused connection. A network
// failure that comes only at the deadline is such a silence; the margin covers libldap's rounding
// of the limit to milliseconds and the time between setting the limit and starting the step.
bool CLdapConnection::ReachedDeadline() const
{
    return CLdapWatchdog::Clock::now() + std::chrono::milliseconds(100) >= m_lookupDeadline;
}

void CLdapConnection::Fail(int code, const std::string& action)
{
    DisarmWatchdog();
    if (m_timedOut || code == LDAP_TIMEOUT || (IsNetworkFailure(code) && ReachedDeadline()))
        FailUnanswered(action);
    if (IsNetworkFailure(code))
        m_state = State::Broken;
    std::string text = "Directory " + m_settings.url + ": " + action + " failed: " + ldap_err2string(code);
    char* diagnostic = nullptr;
    if (m_ld && ldap_get_option(m_ld.get(), LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
        diagnostic)
    {
        // GnuTLS's text for a refused certificate says nothing; the check below says more.
        if (*diagnostic && std::strcmp(diagnostic, "(unknown error code)") != 0)
            text += std::string(" (") + diagnostic + ")";
        ldap_memfree(diagnostic);
    }
    if (IsNetworkFailure(code) && (action == "StartTLS" || (action == "connect" && UsesLdaps())))
    {
        const std::string reason = ExplainTlsFailure();
        if (!reason.empty())
            text += ": " + reason;
    }
    throw CDirectoryError(ResultOfLdapError(code), text);
}

bool CLdapConnection::UsesLdaps() const
{
    return strncasecmp(m_settings.url.c_str(), "ldaps://", 8) == 0;
}

// A second handshake that accepts any certificate, only to get the certificate and check it
// here; it ends before any bind, so no credentials travel over it. It runs within the deadline
// of the failed step.
std::string CLdapConnection::ExplainTlsFailure()
{
    LDAP* raw = nullptr;
    if (ldap_initialize(&raw, m_settings.url.c_str()) != LDAP_SUCCESS || !raw)
        return std::string();
    const std::unique_ptr<LDAP, LdapCloser> probe(raw);
    SetConnectionOptions(raw);
    const int never = LDAP_OPT_X_TLS_NEVER;
    const int client = 0;
    ldap_set_option(raw, LDAP_OPT_X_TLS_REQUIRE_CERT, &never);
    ldap_set_option(raw, LDAP_OPT_X_TLS_NEWCTX, &client);
    int result = ldap_connect(raw);
    if (result == LDAP_SUCCESS && m_settings.startTls)
        result = ldap_start_tls_s(raw, nullptr, nullptr);
    struct berval certificate = {0, nullptr};
    std::string problems;
    if (result == LDAP_SUCCESS &&
        ldap_get_option(raw, LDAP_OPT_X_TLS_PEERCERT, &certificate) == LDAP_OPT_SUCCESS && certificate.bv_val)
    {
        // The connection's own settings come from the process-wide ones (ldap.conf, LDAPTLS_*).
        const CTlsTrust trust = m_settings.caCertificateFile.empty()
                                    ? CTlsTrust{GlobalTextOption(LDAP_OPT_X_TLS_CACERTFILE),
                                                GlobalTextOption(LDAP_OPT_X_TLS_CACERTDIR)}
                                    : CTlsTrust{m_settings.caCertificateFile, std::string()};
        problems =
            FindCertificateProblems(std::string(certificate.bv_val, certificate.bv_len), HostOfUrl(), trust);
        ber_memfree(certificate.bv_val);
    }
    DisarmWatchdog();
    m_timedOut = false;
    return problems;
}

std::string CLdapConnection::HostOfUrl() const
{
    LDAPURLDesc* parsed = nullptr;
    if (ldap_url_parse(m_settings.url.c_str(), &parsed) != LDAP_URL_SUCCESS || parsed == nullptr)
        return std::string();
    const std::string host = parsed->lud_host != nullptr ? parsed->lud_host : "";
    ldap_free_urldesc(parsed);
    return host;
}

void CLdapConnection::Initialize()
{
    InitializeLibraryOnce();
    LDAP* ld = nullptr;
    const int initialized = ldap_initialize(&ld, m_settings.url.c_str());
    if (initialized != LDAP_SUCCESS || !ld)
        throw CDirectoryError(E_ADS_BAD_PATHNAME, "Directory URL " + m_settings.url +
                                                      " cannot be used: " + ldap_err2string(initialized));
    m_hooks = std::make_shared<CHooks>(this);
    m_ld.reset(ld);
    SetConnectionOptions(ld);
}

void CLdapConnection::SetConnectionOptions(LDAP* ld)
{
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ApplyRemainingTime(ld);
    ldap_set_option(ld, LDAP_OPT_CONNECT_CB, &m_hooks->callbacks);
    if (!m_settings.caCertificateFile.empty())
    {
        // The setting names the authorities this connection trusts, in place of ldap.conf's.
        ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, m_settings.caCertificateFile.c_str());
        ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTDIR, nullptr);
        const int client = 0;
        ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &client);
    }
}

void CLdapConnection::StartTls()
{
    if (!m_settings.startTls)
        return;
    const int started = ldap_start_tls_s(m_ld.get(), nullptr, nullptr);
    if (started != LDAP_SUCCESS)
        Fail(started, "StartTLS");
}

// A simple bind's password must not cross the network in the clear: it needs TLS, unless the
// directory runs on this very machine.
bool CLdapConnection::PasswordTravelsProtected() const
{
    if (m_settings.startTls)
        return true;
    LDAPURLDesc* parsed = nullptr;
    if (ldap_url_parse(m_settings.url.c_str(), &parsed) != LDAP_URL_SUCCESS || parsed == nullptr)
        return false;
    const std::string scheme = parsed->lud_scheme != nullptr ? parsed->lud_scheme : "";
    const std::string host = parsed->lud_host != nullptr ? parsed->lud_host : "";
    ldap_free_urldesc(parsed);
    if (strcasecmp(scheme.c_str(), "ldaps") == 0 || strcasecmp(scheme.c_str(), "ldapi") == 0)
        return true;
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

void CLdapConnection::Bind()
{
    int result = LDAP_SUCCESS;
    switch (m_settings.bindMethod)
    {
    case CDirectorySettings::BindMethod::Gssapi:
        result = BindByKerberos();
        break;
    case CDirectorySettings::BindMethod::Simple:
    {
        std::string password = ReadPasswordFile(m_settings.passwordFile);
        struct berval credentials = {static_cast<ber_len_t>(password.size()), password.data()};
        result = ldap_sasl_bind_s(m_ld.get(), m_settings.bindDn.c_str(), LDAP_SASL_SIMPLE, &credentials,
                                  nullptr, nullptr, nullptr);
        std::fill(password.begin(), password.end(), '\0');
        break;
    }
    case CDirectorySettings::BindMethod::Anonymous:
    {
        struct berval none = {0, nullptr};
        result = ldap_sasl_bind_s(m_ld.get(), nullptr, LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
        break;
    }
    }
    if (result != LDAP_SUCCESS)
        Fail(result, "bind");
}

int CLdapConnection::BindByKerberos()
{
    auto bind = std::make_shared<CKerberosBind>();
    bind->clientKeytab = m_settings.clientKeytab;
    bind->sendsQuietly = m_sendsQuietly;
    bind->hooks = m_hooks;
    bind->ld = std::move(m_ld);
    const unsigned long sendsBefore = m_hooks->sends;
    std::thread(&CKerberosBind::Run, bind).detach();
    {
        std::unique_lock<std::mutex> lock(bind->mutex);
        if (bind->finished.wait_until(lock, m_lookupDeadline, [&bind] { return bind->done; }))
            return TakeBackKerberosBind(*bind);
    }
    // The watchdog lets go of the socket before the bind's thread may close it.
    const int socket = m_socket;
    {
        const std::lock_guard<std::mutex> lock(m_hooks->mutex);
        DisarmWatchdog();
        m_hooks->owner = nullptr;
    }
    {
        const std::lock_guard<std::mutex> lock(bind->mutex);
        if (bind->done)
        {
            const std::lock_guard<std::mutex> hooksLock(m_hooks->mutex);
            m_hooks->owner = this;
            m_socket = socket;
        }
        else
            bind->abandoned = true;
    }
    if (!bind->abandoned)
        return TakeBackKerberosBind(*bind);
    m_socket = -1;
    m_sendsQuietly = false;
    // Nothing went to the directory: the bind still waited for its Kerberos ticket.
    const std::string limit = " within " + std::to_string(m_settings.timeoutSeconds) + " s";
    if (bind->sendsQuietly && m_hooks->sends == sendsBefore)
        FailWithoutAnswer("bind failed: " + CKerberosClient::DescribeKdc(m_settings.clientKeytab) +
                          " gave no answer" + limit);
    FailWithoutAnswer("bind failed: no answer" + limit);
}

int CLdapConnection::TakeBackKerberosBind(CKerberosBind& bind)
{
    m_ld = std::move(bind.ld);
    if (!bind.failure.empty())
        throw CDirectoryError(HRESULT_FROM_WIN32(ERROR_LOGON_FAILURE),
                              "Directory " + m_settings.url + ": bind failed: " + bind.failure);
    return bind.result;
}

void CLdapConnection::Open()
{
    m_ld.reset();
    m_state = State::Closed;
    try
    {
        if (m_settings.bindMethod == CDirectorySettings::BindMethod::Simple)
        {
            // Refused before any connection is made.
            if (m_settings.bindDn.empty())
                throw CDirectoryError(E_INVALIDARG,
                                      "Directory " + m_settings.url + ": a simple bind needs BindDN.");
            if (!PasswordTravelsProtected())
                throw CDirectoryError(E_INVALIDARG,
                                      "Directory " + m_settings.url +
                                          ": a simple bind sends its password only over ldaps:// or "
                                          "with StartTLS.");
        }
        const CStep step(*this, "connect");
        Initialize();
        const int connected = ldap_connect(m_ld.get());
        if (connected != LDAP_SUCCESS)
            Fail(connected, "connect");
        StartTls();
        m_state = State::Connected;
        Bind();
        m_state = State::Bound;
    }
    catch (...)
    {
        m_state = State::Broken;
        throw;
    }
    // A step that the watchdog ended in its last moment leaves a socket that was shut down.
    if (m_state != State::Bound)
        FailUnanswered("connect");
    CDirectoryAvailability::Instance().Answered(m_settings);
}

int CLdapConnection::SearchOnce(const std::string& base, int scope, const std::string& filter,
                                const std::vector<std::string>& attributes, LDAPMessage** result)
{
    std::vector<char*> names = AttributeArray(attributes);
    const CStep step(*this, "search");
    struct timeval limit = RemainingTime();
    return ldap_search_ext_s(m_ld.get(), base.c_str(), scope, filter.c_str(),
                             attributes.empty() ? nullptr : names.data(), 0, nullptr, nullptr, &limit,
                             LDAP_NO_LIMIT, result);
}

std::vector<CDirectoryEntry> CLdapConnection::Search(const std::string& base, int scope,
                                                     const std::string& filter,
                                                     const std::vector<std::string>& attributes)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const bool firstOfReused = std::exchange(m_reused, false);
    if (m_state != State::Bound)
        throw CDirectoryError(HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN),
                              "Directory " + m_settings.url + ": the connection was lost.");
    LDAPMessage* raw = nullptr;
    int result = SearchOnce(base, scope, filter, attributes, &raw);
    MessagePtr message(raw);
    if (firstOfReused && !m_timedOut && (result == LDAP_SERVER_DOWN || result == LDAP_CONNECT_ERROR))
    {
        // Closed by the server while it was idle: connect afresh, once.
        message.reset();
        raw = nullptr;
        Open();
        result = SearchOnce(base, scope, filter, attributes, &raw);
        message.reset(raw);
    }
    if (m_timedOut)
        Fail(result, "search");
    if (!IsNetworkFailure(result))
        CDirectoryAvailability::Instance().Answered(m_settings);
    if (result == LDAP_NO_SUCH_OBJECT)
        return {};
    if (result != LDAP_SUCCESS && result != LDAP_SIZELIMIT_EXCEEDED)
        Fail(result, "search");
    return ReadEntries(message.get());
}

// Each attribute is read where the walk through the entry stands: asking for the values by name
// would scan the entry from its start again for every attribute.
std::vector<CDirectoryEntry> CLdapConnection::ReadEntries(LDAPMessage* result) const
{
    std::vector<CDirectoryEntry> entries;
    for (LDAPMessage* item = ldap_first_entry(m_ld.get(), result); item;
         item = ldap_next_entry(m_ld.get(), item))
    {
        BerElement* position = nullptr;
        struct berval dn = {0, nullptr};
        if (ldap_get_dn_ber(m_ld.get(), item, &position, &dn) != LDAP_SUCCESS)
        {
            ber_free(position, 0);
            continue;
        }
        CDirectoryEntry entry(std::string(dn.bv_val, dn.bv_len));
        struct berval attribute = {0, nullptr};
        struct berval* values = nullptr;
        while (ldap_get_attribute_ber(m_ld.get(), item, position, &attribute, &values) == LDAP_SUCCESS &&
               attribute.bv_val)
        {
            const std::string_view name(attribute.bv_val, attribute.bv_len);
            for (size_t i = 0; values && values[i].bv_val; ++i)
                entry.AddValue(name, std::string(values[i].bv_val, values[i].bv_len));
            ldap_memfree(values);
            values = nullptr;
        }
        ber_free(position, 0);
        entries.push_back(std::move(entry));
    }
    return entries;
}
