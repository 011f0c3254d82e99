// A directory that is missing, dead or refuses the bind fails the lookup with the lookup's error
// text, within the configured time limit, and never hangs the caller.

#include "common/SenderDirectoryData.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/LdapDirectoryServer.h"
#include "platform/adsi/PasswordFile.h"
#include "platform/com/ComPtrT.h"
#include "tests/common/CountLines.h"
#include "tests/directory/ForwardingProxy.h"
#include "tests/directory/FullListener.h"
#include "tests/directory/SlapdServer.h"
#include "tests/directory/StallingServer.h"
#include "tests/directory/TestDirectory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace
{
constexpr const char* PlainLookupError = "Error while quering AD container for sender's data";

// A loopback socket: listening (connections complete in the backlog but are never answered), or
// closed again so that its port refuses connections.
class CLoopbackPort
{
public:
    explicit CLoopbackPort(bool listening) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (listening)
            listen(m_fd, 8);
        else
            CloseSocket();
    }
    ~CLoopbackPort() { CloseSocket(); }
    CLoopbackPort(const CLoopbackPort&) = delete;
    CLoopbackPort& operator=(const CLoopbackPort&) = delete;

    std::string Url() const { return "ldap://127.0.0.1:" + std::to_string(m_port); }

private:
    void CloseSocket()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    int m_port = 0;
};

int Lookup(CSenderDirectoryData& data)
{
    return data.LookupSenderInDirectory("(&(objectCategory=person)(mail=max.muster@firma.local))");
}

// The lookup on a thread of its own, so that a lookup that never returns fails the test program
// instead of hanging it. The bound is a correctness bound (the call must come back, with its
// error), not a performance figure.
int LookupWithin(CSenderDirectoryData& data, std::chrono::seconds bound)
{
    std::packaged_task<int()> task([&data] { return Lookup(data); });
    std::future<int> result = task.get_future();
    std::thread(std::move(task)).detach();
    if (result.wait_for(bound) != std::future_status::ready)
    {
        ADD_FAILURE() << "the lookup did not return within " << bound.count() << " s";
        std::abort();
    }
    return result.get();
}

std::string WritePasswordFile(const CTestDirectory& root, const std::string& password, mode_t mode)
{
    const std::string path = root.Folder() + "/directory.password";
    std::ofstream(path) << password << "\n";
    chmod(path.c_str(), mode);
    return path;
}

TEST(DirectoryFailure, DeadDirectoriesFailWithinTheTimeLimit)
{
    const CLoopbackPort closed(false);
    const CLoopbackPort silent(true);
    for (const std::string& url : {closed.Url(), silent.Url()})
    {
        CTestDirectory root;
        root.UseUrl(url);
        root.SetString("BindMethod", "anonymous");
        root.SetDword("TimeoutSeconds", 1);
        CSenderDirectoryData data;
        EXPECT_EQ(Lookup(data), 0) << url;
        EXPECT_EQ(data.GetErrorText(), PlainLookupError) << url;
        EXPECT_EQ(data.GetDisplayNameByDN("CN=x,DC=firma,DC=local"), "") << url;
    }
}

TEST(DirectoryFailure, StalledTlsHandshakesEndAtTheTimeLimit)
{
    const CStallingServer silent(CStallingServer::Mode::Silent);
    const CStallingServer grantsStartTls(CStallingServer::Mode::GrantStartTls);
    const std::pair<std::string, unsigned int> cases[] = {
        {silent.Url("ldaps"), 0},
        {grantsStartTls.Url("ldap"), 1},
    };
    for (const auto& [url, startTls] : cases)
    {
        CTestDirectory root;
        root.UseUrl(url);
        root.SetString("BindMethod", "anonymous");
        root.SetDword("StartTLS", startTls);
        root.SetDword("TimeoutSeconds", 1);
        CSenderDirectoryData data;
        testing::internal::CaptureStderr();
        EXPECT_EQ(LookupWithin(data, std::chrono::seconds(60)), 0) << url;
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(data.GetErrorText(), PlainLookupError) << url;
        EXPECT_NE(reported.find("no answer within 1 s"), std::string::npos) << reported;
    }
}

int PortOf(const std::string& url)
{
    return std::atoi(url.substr(url.rfind(':') + 1).c_str());
}

TEST(DirectoryFailure, ConnectWithoutAnswerStartsTheHoldOff)
{
    const CFullListener listener;
    CTestDirectory root;
    root.UseUrl(listener.Url());
    root.SetString("BindMethod", "anonymous");
    root.SetDword("TimeoutSeconds", 1);
    root.SetDword("HoldOffSeconds", 3600);
    testing::internal::CaptureStderr();
    CSenderDirectoryData first;
    EXPECT_EQ(LookupWithin(first, std::chrono::seconds(60)), 0);
    // Within the hold-off a lookup fails at once, and says why.
    CSenderDirectoryData second;
    EXPECT_EQ(LookupWithin(second, std::chrono::seconds(60)), 0);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.GetFailureReason(),
              "Directory " + listener.Url() + ": connect failed: no answer within 1 s");
    const std::string& heldOff = second.GetFailureReason();
    EXPECT_EQ(heldOff.rfind("Directory " + listener.Url() + " is held off until ", 0), 0u) << heldOff;
    EXPECT_NE(heldOff.find("it gave no answer within 1 s; last error: connect failed: no answer within 1 s"),
              std::string::npos)
        << heldOff;
    EXPECT_EQ(CountLines(reported, "given up"), 1) << reported;
    EXPECT_EQ(CountLines(reported, "is held off"), 1) << reported;
}

// A proxy of its own gives the directory a URL of its own: giving it up touches no other test.
class ProxiedDirectory : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root.UseUrl(m_proxy.Url());
        m_root.SetString("BindMethod", "anonymous");
        CSenderDirectoryData data;
        // Leaves a bound connection in the pool.
        ASSERT_EQ(Lookup(data), 1) << data.GetErrorText();
    }

    CForwardingProxy m_proxy{PortOf(CSlapdServer::Shared().Url())};
    CTestDirectory m_root;
};

TEST_F(ProxiedDirectory, SilencedPooledConnectionFailsOnceAndTheDirectoryIsGivenUp)
{
    const int connections = m_proxy.AcceptedConnections();
    // The pooled connection now leads nowhere: requests vanish, no answer comes.
    m_proxy.SilenceOpenConnections();
    m_root.SetDword("TimeoutSeconds", 2);
    testing::internal::CaptureStderr();
    CSenderDirectoryData silenced;
    EXPECT_EQ(LookupWithin(silenced, std::chrono::seconds(60)), 0);
    // Within the hold-off a lookup fails at once, without a connection.
    CSenderDirectoryData heldOff;
    EXPECT_EQ(LookupWithin(heldOff, std::chrono::seconds(60)), 0);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(heldOff.GetErrorText(), PlainLookupError);
    // Neither the silent connection nor the directory was tried again.
    EXPECT_EQ(m_proxy.AcceptedConnections(), connections);
    EXPECT_EQ(
        CountLines(reported, "failed: Directory " + m_proxy.Url() + ": search failed: no answer within 2 s"),
        1)
        << reported;
    EXPECT_EQ(CountLines(reported, "given up"), 1) << reported;
    EXPECT_EQ(CountLines(reported, "is held off"), 1) << reported;
    EXPECT_EQ(CountLines(reported, "VYRPlatform directory:"), 3) << reported;
}

TEST_F(ProxiedDirectory, DirectoryThatStopsAfterTheSendersSearchFailsTheLookup)
{
    // The sender's entry comes back; the display names of the manager and the delegates never do.
    m_proxy.StopAfterSearches(1);
    m_root.SetDword("TimeoutSeconds", 2);
    CSenderDirectoryData data;
    EXPECT_EQ(LookupWithin(data, std::chrono::seconds(60)), 0);
    EXPECT_EQ(data.GetErrorText().rfind(PlainLookupError, 0), 0u) << data.GetErrorText();
    EXPECT_EQ(data.GetFailureReason(),
              "Directory " + m_proxy.Url() + ": search failed: no answer within 2 s");
    // Nothing of the half-read sender is used: a rule would otherwise fill empty manager fields.
    std::string value;
    EXPECT_FALSE(data.GetValue("%%VORNAME%%", value));
    EXPECT_FALSE(data.GetValue("%%VORGESETZTER%%", value));
}

TEST_F(ProxiedDirectory, ABoundObjectAsksNothingAfterItsTimeLimit)
{
    m_root.SetDword("TimeoutSeconds", 1);
    IADsContainer* rawContainer = nullptr;
    ASSERT_EQ(ADsOpenObject(u"GC:", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IADsContainer,
                            reinterpret_cast<void**>(&rawContainer)),
              S_OK);
    CComPtrT<IADsContainer> container = CComPtrT<IADsContainer>::Attach(rawContainer);
    IEnumVARIANT* rawEnumerator = nullptr;
    ASSERT_EQ(ADsBuildEnumerator(container.Get(), &rawEnumerator), S_OK);
    const CComPtrT<IEnumVARIANT> enumerator = CComPtrT<IEnumVARIANT>::Attach(rawEnumerator);
    VARIANT element;
    VariantInit(&element);
    ULONG fetched = 0;
    ASSERT_EQ(enumerator->Next(1, &element, &fetched), S_OK);
    CComPtrT<IDirectorySearch> search;
    element.pdispVal->QueryInterface(IID_IDirectorySearch, search.OutVoid());
    VariantClear(&element);
    // Past the bound object's limit, however slow the machine is.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int searches = m_proxy.SearchRequests();
    testing::internal::CaptureStderr();
    ADS_SEARCH_HANDLE handle = nullptr;
    std::u16string filter = u"(mail=max.muster@firma.local)";
    EXPECT_EQ(search->ExecuteSearch(filter.data(), nullptr, static_cast<DWORD>(-1), &handle),
              HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_proxy.SearchRequests(), searches);
    EXPECT_EQ(CountLines(reported, "search failed: no answer within 1 s"), 1) << reported;
}

TEST(DirectoryFailure, GivenUpDirectoryIsTriedAgainAfterTheHoldOffAndComesBack)
{
    CSlapdServer server;
    CTestDirectory root;
    root.UseUrl(server.Url());
    root.SetString("BindMethod", "anonymous");
    CSenderDirectoryData data;
    ASSERT_EQ(Lookup(data), 1) << data.GetErrorText();
    server.Pause();
    root.SetDword("TimeoutSeconds", 2);
    root.SetDword("HoldOffSeconds", 1);
    testing::internal::CaptureStderr();
    CSenderDirectoryData stalled;
    EXPECT_EQ(LookupWithin(stalled, std::chrono::seconds(60)), 0);
    server.Resume();
    // Past the hold-off, however slow the machine is: the next lookup tries the directory again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    root.SetDword("TimeoutSeconds", 60);
    CSenderDirectoryData back;
    const int backResult = Lookup(back);
    CSenderDirectoryData later;
    const int laterResult = Lookup(later);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(backResult, 1) << back.GetErrorText() << reported;
    EXPECT_EQ(laterResult, 1) << later.GetErrorText() << reported;
    EXPECT_EQ(CountLines(reported, "given up"), 1) << reported;
    EXPECT_EQ(CountLines(reported, "answers again"), 1) << reported;
}

TEST(DirectoryFailure, ProbeEndsTheHoldOffAsSoonAsTheDirectoryAnswers)
{
    CSlapdServer server;
    CTestDirectory root;
    root.UseUrl(server.Url());
    root.SetString("BindMethod", "anonymous");
    CSenderDirectoryData data;
    ASSERT_EQ(Lookup(data), 1) << data.GetErrorText();
    server.Pause();
    root.SetDword("TimeoutSeconds", 2);
    root.SetDword("HoldOffSeconds", 3600);
    testing::internal::CaptureStderr();
    CSenderDirectoryData stalled;
    EXPECT_EQ(LookupWithin(stalled, std::chrono::seconds(60)), 0);
    server.Resume();
    // Held off for an hour: only the probe in the background can bring it back. Lookups meanwhile
    // fail at once.
    int back = 0;
    for (int attempt = 0; attempt < 300 && back == 0; ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        CSenderDirectoryData later;
        back = LookupWithin(later, std::chrono::seconds(60));
    }
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(back, 1) << reported;
    EXPECT_EQ(CountLines(reported, "given up"), 1) << reported;
    EXPECT_EQ(CountLines(reported, "answers again"), 1) << reported;
}

TEST(DirectoryFailure, ConnectionWhoseRebindFailsIsNotKept)
{
    CSlapdServer server;
    CTestDirectory root;
    root.UseUrl(server.Url());
    root.SetString("BindMethod", "simple");
    root.SetString("BindDN", CSlapdServer::AdminDn());
    root.SetString("PasswordFile", WritePasswordFile(root, CSlapdServer::AdminPassword(), 0600));
    CSenderDirectoryData data;
    ASSERT_EQ(Lookup(data), 1) << data.GetErrorText();
    // The password changes on the server; the restart closes the pooled connections, whose
    // reconnection then fails to bind.
    server.ChangeAdminPassword("changed-secret");
    server.Restart();
    // Each of the earlier lookup's connections fails to bind once; none of them may then serve a
    // later lookup unauthenticated.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        CSenderDirectoryData later;
        EXPECT_EQ(Lookup(later), 0) << attempt;
    }
}

TEST(DirectoryConcurrency, FirstLookupsStartOnSeveralThreadsAtOnce)
{
    // Run first in a fresh process (and under ThreadSanitizer) this is libldap's first use.
    CTestDirectory root;
    root.UseUrl(CSlapdServer::Shared().Url());
    root.SetString("BindMethod", "anonymous");
    std::vector<int> results(8, -1);
    std::vector<std::thread> threads;
    for (int& result : results)
        threads.emplace_back(
            [&result]
            {
                CSenderDirectoryData data;
                result = Lookup(data);
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(results, std::vector<int>(8, 1));
}

TEST(DirectoryFailure, SearchingAndClosingConnectionsToAServerThatIsGoneRaiseNoSigpipe)
{
    // The search and the unbind go to a socket whose peer is gone (at once so for a local
    // socket). SIGPIPE would end the test program, and the mail server, on the spot.
    CDirectorySettings settings;
    settings.bindMethod = CDirectorySettings::BindMethod::Anonymous;
    std::vector<std::unique_ptr<CLdapDirectoryServer>> connections;
    {
        const CSlapdServer server;
        for (const std::string& url : {server.LdapiUrl(), server.Url()})
        {
            settings.url = url;
            connections.push_back(std::make_unique<CLdapDirectoryServer>(settings));
        }
    }
    for (const auto& connection : connections)
        EXPECT_THROW(connection->Search("DC=firma,DC=local", ADS_SCOPE_BASE,
                                        CLdapFilter::Parse("(objectClass=*)"), {}),
                     CDirectoryError);
    connections.clear();
}

TEST(DirectoryFailure, MissingOrBrokenLdifFileFails)
{
    CTestDirectory root;
    const std::string broken = root.Folder() + "/broken.ldif";
    std::ofstream(broken) << "dn: DC=x\nchangetype: delete\n";
    for (const std::string& url : {root.Folder() + "/missing.ldif", "ldif://" + broken})
    {
        root.UseUrl(url);
        CSenderDirectoryData data;
        EXPECT_EQ(Lookup(data), 0) << url;
        EXPECT_EQ(data.GetErrorText(), PlainLookupError);
    }
}

TEST(DirectoryFailure, ErrorTextSurvivesLaterSuccessAndClear)
{
    CTestDirectory root;
    root.UseUrl(root.Folder() + "/missing.ldif");
    CSenderDirectoryData data;
    ASSERT_EQ(Lookup(data), 0);
    root.UseTestLdif();
    ASSERT_EQ(Lookup(data), 1);
    std::string name;
    data.GetValue("%%VORNAME%%", name);
    EXPECT_EQ(name, "Max");
    EXPECT_EQ(data.GetErrorText(), PlainLookupError);
    data.Clear();
    EXPECT_EQ(data.GetErrorText(), PlainLookupError);
}

TEST(DirectoryFailure, SimpleBindNeedsAPrivatePasswordFile)
{
    CTestDirectory root;
    root.UseUrl(CSlapdServer::Shared().Url());
    root.SetString("BindMethod", "simple");
    root.SetString("BindDN", CSlapdServer::AdminDn());

    struct Case
    {
        std::string password;
        mode_t mode;
        int result;
    };
    const Case cases[] = {
        {CSlapdServer::AdminPassword(), 0600, 1},
        {CSlapdServer::AdminPassword(), 0640, 0}, // readable by the group: refused before any bind
        {CSlapdServer::AdminPassword(), 0604, 0},
        {"wrong-password", 0600, 0},
    };
    for (const Case& c : cases)
    {
        root.SetString("PasswordFile", WritePasswordFile(root, c.password, c.mode));
        CSenderDirectoryData data;
        EXPECT_EQ(Lookup(data), c.result) << std::oct << c.mode;
        // Nothing secret reaches the error text.
        EXPECT_EQ(data.GetErrorText().find(CSlapdServer::AdminPassword()), std::string::npos);
    }

    root.SetString("PasswordFile", root.Folder() + "/no-such-file");
    CSenderDirectoryData data;
    EXPECT_EQ(Lookup(data), 0);
    // An empty password would turn the bind into an unauthenticated one.
    EXPECT_THROW(ReadPasswordFile(WritePasswordFile(root, "", 0600)), CDirectoryError);
}

TEST(DirectoryFailure, SimpleBindToARemoteServerNeedsTls)
{
    // Refused before any connection is made, so the name never has to resolve.
    CTestDirectory root;
    root.UseUrl("ldap://gc.invalid:3268");
    root.SetString("BindMethod", "simple");
    root.SetString("BindDN", CSlapdServer::AdminDn());
    root.SetString("PasswordFile", WritePasswordFile(root, CSlapdServer::AdminPassword(), 0600));
    CSenderDirectoryData data;
    EXPECT_EQ(Lookup(data), 0);
    EXPECT_EQ(data.GetErrorText().find(CSlapdServer::AdminPassword()), std::string::npos);
}

TEST(DirectoryFailure, KeptConnectionsSurviveARestartOfTheServer)
{
    CTestDirectory root;
    root.UseUrl(CSlapdServer::Shared().Url());
    root.SetString("BindMethod", "anonymous");
    CSenderDirectoryData data;
    ASSERT_EQ(Lookup(data), 1) << data.GetErrorText();
    // The connections of the first lookup wait in the pool; the restart closes them under it.
    CSlapdServer::Shared().Restart();
    data.Clear();
    ASSERT_EQ(Lookup(data), 1) << data.GetErrorText();
    std::string value;
    data.GetValue("%%VORGESETZTER%%", value);
    EXPECT_EQ(value, "Anna Schr\xF6"
                     "der");
}

TEST(DirectoryFailure, BindsTheServerCannotServeFail)
{
    CTestDirectory root;
    const std::pair<const char*, unsigned int> cases[] = {
        {"gssapi", 0},    // the test server has no Kerberos
        {"anonymous", 1}, // StartTLS on a server without TLS
        {"kerberos", 0},  // no such bind method
    };
    for (const auto& [method, startTls] : cases)
    {
        root.UseUrl(CSlapdServer::Shared().Url());
        root.SetString("BindMethod", method);
        root.SetDword("StartTLS", startTls);
        root.SetDword("TimeoutSeconds", 30);
        CSenderDirectoryData data;
        EXPECT_EQ(Lookup(data), 0) << method;
        EXPECT_EQ(data.GetErrorText(), PlainLookupError) << method;
    }
}

TEST(DirectoryFailure, BadPathsAndCallerCredentialsAreRefused)
{
    CTestDirectory root;
    root.UseTestLdif();
    IADs* object = nullptr;
    EXPECT_EQ(ADsOpenObject(u"WinNT://x", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IADs,
                            reinterpret_cast<void**>(&object)),
              E_ADS_BAD_PATHNAME);
    EXPECT_EQ(ADsOpenObject(u"LDAP://DC=firma,DC=local", u"user", u"password", ADS_SECURE_AUTHENTICATION,
                            IID_IADs, reinterpret_cast<void**>(&object)),
              E_INVALIDARG);
    EXPECT_EQ(ADsOpenObject(u"LDAP://CN=none,DC=firma,DC=local", nullptr, nullptr, ADS_SECURE_AUTHENTICATION,
                            IID_IADs, reinterpret_cast<void**>(&object)),
              HRESULT_FROM_WIN32(ERROR_DS_NO_SUCH_OBJECT));
    EXPECT_EQ(object, nullptr);
}
} // namespace
