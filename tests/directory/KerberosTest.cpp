// GSSAPI binds with the service's client keytab (made with ktutil) against a Kerberos KDC that
// never answers (a loopback UDP port that nobody reads, named by a krb5.conf of the test's own):
// the bind ends at the lookup's time limit, says which server did not answer, and starts the
// hold-off, instead of waiting for all of Kerberos' retries.

#include "common/SenderDirectoryData.h"
#include "tests/common/CountLines.h"
#include "tests/directory/LoopbackSocket.h"
#include "tests/directory/SlapdServer.h"
#include "tests/directory/TestDirectory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace
{
constexpr const char* kRealm = "VYR.TEST";

// A UDP port on the loopback whose datagrams nobody reads: Kerberos requests to it get no answer.
class CSilentKdc
{
public:
    CSilentKdc() : m_socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        m_port = BindToLoopback(m_socket, -1, "cannot bind a loopback UDP port");
    }
    ~CSilentKdc() { close(m_socket); }
    CSilentKdc(const CSilentKdc&) = delete;
    CSilentKdc& operator=(const CSilentKdc&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket;
    int m_port = 0;
};

// The realm's configuration for this process only, read by Kerberos when it is first used.
void UseKerberosConfiguration(const CTestDirectory& root, const std::string& kdc)
{
    const std::string path = root.Folder() + "/krb5.conf";
    std::ofstream(path) << "[libdefaults]\n"
                        << "    default_realm = " << kRealm << "\n"
                        << "    dns_lookup_kdc = false\n"
                        << "    dns_lookup_realm = false\n"
                        << "    rdns = false\n"
                        << "[realms]\n"
                        << "    " << kRealm << " = {\n"
                        << "        kdc = " << kdc << "\n"
                        << "    }\n";
    setenv("KRB5_CONFIG", path.c_str(), 1);
    setenv("KRB5CCNAME", ("FILE:" + root.Folder() + "/ccache").c_str(), 1);
}

// The service's keytab, made as an administrator makes one: ktutil with a password.
std::string MakeClientKeytab(const CTestDirectory& root)
{
    const std::string path = root.Folder() + "/service.keytab";
    const std::string script = root.Folder() + "/ktutil.in";
    std::ofstream(script) << "addent -password -p vyr-service@" << kRealm
                          << " -k 1 -e aes256-cts-hmac-sha1-96\nGeheim-123\nwkt " << path << "\nquit\n";
    const std::string command = "ktutil <" + script + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("ktutil failed");
    chmod(path.c_str(), 0600);
    return path;
}

int LookupWithin(CSenderDirectoryData& data, std::chrono::seconds bound)
{
    std::packaged_task<int()> task(
        [&data]
        { return data.LookupSenderInDirectory("(&(objectCategory=person)(mail=max.muster@firma.local))"); });
    std::future<int> result = task.get_future();
    std::thread(std::move(task)).detach();
    if (result.wait_for(bound) != std::future_status::ready)
    {
        ADD_FAILURE() << "the lookup did not return within " << bound.count() << " s";
        std::abort();
    }
    return result.get();
}

TEST(DirectoryKerberos, BindEndsAtTheTimeLimitWhenTheKdcIsSilent)
{
    const CSilentKdc kdc;
    CTestDirectory root;
    UseKerberosConfiguration(root, kdc.Address());
    const std::string keytab = MakeClientKeytab(root);
    root.UseUrl(CSlapdServer::Shared().Url());
    root.SetString("BindMethod", "gssapi");
    root.SetString("ClientKeytab", keytab);
    root.SetDword("TimeoutSeconds", 2);
    root.SetDword("HoldOffSeconds", 3600);
    testing::internal::CaptureStderr();
    CSenderDirectoryData data;
    EXPECT_EQ(LookupWithin(data, std::chrono::seconds(60)), 0);
    CSenderDirectoryData heldOff;
    EXPECT_EQ(LookupWithin(heldOff, std::chrono::seconds(60)), 0);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(data.GetFailureReason(), "Directory " + CSlapdServer::Shared().Url() +
                                           ": bind failed: the Kerberos KDC of realm " + kRealm + " (" +
                                           kdc.Address() + ") gave no answer within 2 s")
        << reported;
    EXPECT_EQ(CountLines(reported, "given up"), 1) << reported;
    EXPECT_NE(heldOff.GetFailureReason().find("is held off"), std::string::npos)
        << heldOff.GetFailureReason();
}

TEST(DirectoryKerberos, KeytabThatCannotBeUsedFailsTheBindAndSaysWhy)
{
    CTestDirectory root;
    // Nothing listens on port 9 of the loopback: Kerberos is refused at once.
    UseKerberosConfiguration(root, "127.0.0.1:9");
    const std::string keytab = MakeClientKeytab(root);
    root.UseUrl(CSlapdServer::Shared().Url());
    root.SetString("BindMethod", "gssapi");
    root.SetDword("TimeoutSeconds", 30);
    const std::pair<std::string, std::string> cases[] = {
        {keytab, "bind failed: no initial ticket from the keytab " + keytab},
        {root.Folder() + "/missing.keytab", "bind failed: the keytab " + root.Folder() + "/missing.keytab"},
    };
    for (const auto& [path, reason] : cases)
    {
        root.SetString("ClientKeytab", path);
        CSenderDirectoryData data;
        EXPECT_EQ(LookupWithin(data, std::chrono::seconds(60)), 0) << path;
        EXPECT_NE(data.GetFailureReason().find(reason), std::string::npos) << data.GetFailureReason();
    }
}
} // namespace
