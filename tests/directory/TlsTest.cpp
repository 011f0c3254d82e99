// Directory connections over TLS against a real slapd with certificates made for the test: a
// trusted certificate works over ldaps:// and with StartTLS; a failed handshake says why.

#include "common/SenderDirectoryData.h"
#include "tests/directory/SlapdServer.h"
#include "tests/directory/TestDirectory.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace
{
// Runs openssl with the given arguments and waits for it. stderr goes to /dev/null and stdout
// stays inherited. A spawn failure or a nonzero exit throws, naming the subcommand.
void RunOpenssl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = {"/usr/bin/openssl"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The loop variable is non-const so that data() yields the char* argv needs; all outlives the
    // spawn.
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl " + arguments.front() + " failed");
}

// A certificate authority that the client trusts, a server certificate it issued for 127.0.0.1,
// and a self-signed certificate for the same address that nobody trusts.
class CTestCertificates : public testing::Environment
{
public:
    // Makes every certificate once, before the first test. Each gets a new EC P-256 key without a
    // passphrase (-nodes) and is valid for two days.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vyr-tls-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a folder for certificates");
        folder = pattern;
        const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                              "-nodes"};
        // Appends the shared key options to one openssl command.
        auto with = [](std::vector<std::string> first, const std::vector<std::string>& rest)
        {
            first.insert(first.end(), rest.begin(), rest.end());
            return first;
        };
        RunOpenssl(with({"req", "-x509", "-days", "2", "-subj", "/CN=VYR Test CA", "-keyout", File("ca.key"),
                         "-out", File("ca.pem")},
                        key));
        RunOpenssl(
            with({"req", "-subj", "/CN=127.0.0.1", "-keyout", File("server.key"), "-out", File("server.csr")},
                 key));
        // The extension file supplies the IP subject alternative name, because x509 -req does not
        // copy extensions from the request by default.
        std::ofstream(File("server.ext")) << "subjectAltName=IP:127.0.0.1\n";
        // Signs the server request with the CA. -CAcreateserial writes a serial file next to
        // ca.pem.
        RunOpenssl({"x509", "-req", "-days", "2", "-in", File("server.csr"), "-CA", File("ca.pem"), "-CAkey",
                    File("ca.key"), "-CAcreateserial", "-extfile", File("server.ext"), "-out",
                    File("server.pem")});
        // Same subject and address as the server certificate but self-signed, so only the issuer
        // check can reject it.
        RunOpenssl(with({"req", "-x509", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                         "subjectAltName=IP:127.0.0.1", "-keyout", File("stranger.key"), "-out",
                         File("stranger.pem")},
                        key));
        // Read once, when libldap sets up its options with the first connection.
        setenv("LDAPTLS_CACERT", File("ca.pem").c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string File(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
};

// Registered during static initialisation, so gtest runs SetUp before any test and StartServer
// finds the files in place.
CTestCertificates* const g_certificates =
    static_cast<CTestCertificates*>(testing::AddGlobalTestEnvironment(new CTestCertificates));

// Starts a fresh slapd with <name>.pem and <name>.key as its TLS pair; for example, "stranger"
// gives stranger.pem and stranger.key.
std::unique_ptr<CSlapdServer> StartServer(const std::string& name)
{
    CSlapdServer::Options options;
    options.tlsCertificate = g_certificates->File(name + ".pem");
    options.tlsKey = g_certificates->File(name + ".key");
    return std::make_unique<CSlapdServer>(options);
}

// Configures a simple bind as the rootdn. UseUrl must come first because it clears the key. The
// password file gets mode 0600, and the time limit of 30 s replaces UseUrl's 60 s.
void UseSimpleBind(const CTestDirectory& root, const std::string& url, bool startTls)
{
    root.UseUrl(url);
    root.SetString("BindMethod", "simple");
    root.SetString("BindDN", CSlapdServer::AdminDn());
    const std::string passwordFile = root.Folder() + "/directory.password";
    std::ofstream(passwordFile) << CSlapdServer::AdminPassword() << "\n";
    chmod(passwordFile.c_str(), 0600);
    root.SetString("PasswordFile", passwordFile);
    root.SetDword("StartTLS", startTls ? 1 : 0);
    root.SetDword("TimeoutSeconds", 30);
}

int Lookup(CSenderDirectoryData& data)
{
    return data.LookupSenderInDirectory("(&(objectCategory=person)(mail=max.muster@firma.local))");
}

TEST(DirectoryTls, TrustedServerAnswersOverLdapsAndStartTls)
{
    const std::unique_ptr<CSlapdServer> server = StartServer("server");
    const std::pair<std::string, bool> cases[] = {{server->LdapsUrl(), false}, {server->Url(), true}};
    for (const auto& [url, startTls] : cases)
    {
        CTestDirectory root;
        UseSimpleBind(root, url, startTls);
        CSenderDirectoryData data;
        ASSERT_EQ(Lookup(data), 1) << url << ": " << data.GetErrorText();
        std::string value;
        data.GetValue("%%VORGESETZTER%%", value);
        // The literal is split after \xF6 because a hex escape takes every following hex digit, so
        // "\xF6der" would swallow "de".
        EXPECT_EQ(value, "Anna Schr\xF6"
                         "der");
    }
}

TEST(DirectoryTls, FailedHandshakeSaysWhy)
{
    const std::unique_ptr<CSlapdServer> trusted = StartServer("server");
    const std::unique_ptr<CSlapdServer> stranger = StartServer("stranger");
    struct Case
    {
        std::string url;
        bool startTls;
        const char* reason;
    };
    const Case cases[] = {
        // The certificate names 127.0.0.1 only.
        {trusted->LdapsUrl("localhost"), false, "do not include the server's name localhost"},
        {"ldap://localhost:" + trusted->Url().substr(trusted->Url().rfind(':') + 1), true,
         "do not include the server's name localhost"},
        {stranger->LdapsUrl(), false, "The certificate issuer is unknown"},
        {stranger->Url(), true, "The certificate issuer is unknown"},
    };
    for (const Case& c : cases)
    {
        CTestDirectory root;
        UseSimpleBind(root, c.url, c.startTls);
        CSenderDirectoryData data;
        // The handshake failure is reported on stderr, so it is captured there and searched for
        // the reason.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Lookup(data), 0) << c.url;
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_NE(reported.find(c.reason), std::string::npos) << c.url << ": " << reported;
        // A trusted authority's certificate is not blamed for its issuer.
        if (c.url.find("localhost") != std::string::npos)
        {
            EXPECT_EQ(reported.find("issuer"), std::string::npos) << reported;
        }
        // The bind password must not leak into the report.
        EXPECT_EQ(reported.find(CSlapdServer::AdminPassword()), std::string::npos);
    }
}
} // namespace

namespace
{
TEST(DirectoryTls, CaCertificateFileSettingNamesTheTrustedAuthorities)
{
    const std::unique_ptr<CSlapdServer> trusted = StartServer("server");
    const std::unique_ptr<CSlapdServer> stranger = StartServer("stranger");
    // The self-signed certificate acts as its own authority, so naming it as the CA file makes the
    // stranger trusted.
    const std::string strangerAuthority = g_certificates->File("stranger.pem");
    struct Case
    {
        std::string url;
        bool startTls;
        int result;
    };
    const Case cases[] = {
        // Trusted through the setting alone.
        {stranger->LdapsUrl(), false, 1},
        {stranger->Url(), true, 1},
        // The setting takes the place of the authority that LDAPTLS_CACERT names.
        {trusted->LdapsUrl(), false, 0},
    };
    for (const Case& c : cases)
    {
        CTestDirectory root;
        UseSimpleBind(root, c.url, c.startTls);
        // Set after UseSimpleBind because UseUrl inside it clears the key.
        root.SetString("CACertificateFile", strangerAuthority);
        CSenderDirectoryData data;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Lookup(data), c.result) << c.url << ": " << data.GetErrorText();
        const std::string reported = testing::internal::GetCapturedStderr();
        if (c.result == 0)
        {
            EXPECT_NE(reported.find("The certificate issuer is unknown"), std::string::npos) << reported;
        }
    }
}
} // namespace
