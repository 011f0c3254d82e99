/*
 * Runs a private slapd for the tests. The constructor makes a temporary folder, writes slapd.conf
 * and a rootDSE file into it, and fills the mdb database with slapadd. It then spawns slapd on
 * freshly picked loopback ports and polls until every listener accepts. The order matters: slapadd
 * reads the configuration just written, and slapd serves the database slapadd loaded. Stop runs
 * from the destructor and from every failed start; it sends SIGTERM and falls back to SIGKILL
 * after 30 s, and the folder is removed afterwards. A gtest global environment owns the one shared
 * instance, so its TearDown destroys it when the program ends.
 */
#include "tests/directory/SlapdServer.h"

#include "tests/directory/LoopbackSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

// Handed to posix_spawn so that slapd and slapadd inherit this process's environment.
extern char** environ;

namespace
{
constexpr const char* SlapdProgram = "/usr/sbin/slapd";
constexpr const char* SlapaddProgram = "/usr/sbin/slapadd";
// StartOnFreePort tries this many pairs of ports before the constructor gives up and throws with
// the log.
constexpr int StartAttempts = 5;
// How long WaitUntilAnswering polls, in 50 ms steps, before a start counts as failed.
constexpr auto StartLimit = std::chrono::seconds(60);
// Time between SIGTERM and SIGKILL in Stop.
constexpr auto StopLimit = std::chrono::seconds(30);

std::string TestData(const std::string& name)
{
    const char* root = std::getenv("VYR_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/directory/" + name;
}

// Owns one stream socket and closes it when it leaves scope. A failed socket() leaves -1, which
// the destructor skips and which later bind or connect calls reject.
class CSocket
{
public:
    explicit CSocket(int family) : m_fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~CSocket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// A port that is free now; the kernel picks it. The server may lose a race for it, so the
// caller retries with another one.
int PickFreePort()
{
    // Binding to port 0 makes the kernel assign a free port, and getsockname reads it back.
    // Closing the probe on return frees the port again for slapd to take.
    const CSocket probe(AF_INET);
    sockaddr_in address = LoopbackAddress(0);
    if (bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no free loopback port");
    socklen_t length = sizeof address;
    getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Starts a program without a shell and returns its pid without waiting. Both stdout and stderr are
// appended to logFile, which is created with mode 0600. arguments[0] must be a full path, since
// posix_spawn does no PATH search. The argv pointers point into arguments, which stays alive
// across the call.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& logFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // stderr becomes a copy of the stdout just opened, so both streams share one append position
    // in the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

// Whole file as one string, used in error messages; a missing file gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Holds the shared server so that gtest's global TearDown destroys it, which stops slapd and
// removes its folder.
class CSlapdEnvironment : public testing::Environment
{
public:
    void TearDown() override { server.reset(); }
    std::unique_ptr<CSlapdServer> server;
};

// Registered before the tests run, so its TearDown stops the server when the program ends.
CSlapdEnvironment* const g_environment =
    static_cast<CSlapdEnvironment*>(testing::AddGlobalTestEnvironment(new CSlapdEnvironment));
} // namespace

// Delegates with default options: no TLS listener and no extra rootDSE capability.
CSlapdServer::CSlapdServer() : CSlapdServer(Options()) {}

// m_adminPassword must be set here, before the body runs, because WriteConfiguration writes it as
// the rootpw.
CSlapdServer::CSlapdServer(Options options) : m_options(std::move(options)), m_adminPassword(AdminPassword())
{
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the name of the
    // created folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "vyr-slapd-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder for slapd");
    m_folder = pattern;
    try
    {
        std::filesystem::create_directory(m_folder + "/db");
        WriteConfiguration();
        LoadData();
        if (!StartOnFreePort())
            throw std::runtime_error("slapd did not start: " + ReadFile(m_folder + "/slapd.log"));
    }
    catch (...)
    {
        // A throw from any step must leave no process or folder behind. Stop does nothing while
        // m_pid is still -1, as it is before slapd was spawned.
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        throw;
    }
}

CSlapdServer::~CSlapdServer()
{
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

const char* CSlapdServer::AdminDn()
{
    return "CN=admin,DC=firma,DC=local";
}

const char* CSlapdServer::AdminPassword()
{
    return "test-only-secret";
}

std::string CSlapdServer::Url() const
{
    return "ldap://127.0.0.1:" + std::to_string(m_port);
}

std::string CSlapdServer::LdapiUrl() const
{
    std::string encoded;
    for (char c : m_folder + "/ldapi")
        encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    return "ldapi://" + encoded;
}

std::string CSlapdServer::LdapsUrl(const std::string& host) const
{
    return "ldaps://" + host + ":" + std::to_string(m_tlsPort);
}

// Builds the value of slapd's -h option: space-separated URLs, each ending in '/'. The ldaps
// listener is added only when a certificate is configured, so m_tlsPort is picked but left unused
// otherwise.
std::string CSlapdServer::ListenUrls() const
{
    std::string urls = Url() + "/ " + LdapiUrl() + "/";
    if (!m_options.tlsCertificate.empty())
        urls += " " + LdapsUrl() + "/";
    return urls;
}

// Rewrites slapd.conf at once, but the running slapd read the file when it started, so only the
// next Restart serves the new password.
void CSlapdServer::ChangeAdminPassword(const std::string& password)
{
    m_adminPassword = password;
    WriteConfiguration();
}

// Writes both files from scratch on each call. slapadd also reads slapd.conf, so the constructor
// runs this before LoadData.
void CSlapdServer::WriteConfiguration() const
{
    std::ofstream rootDse(m_folder + "/rootdse.ldif");
    rootDse << "dn:\n"
               "objectClass: rootDseNamingContexts\n"
               "defaultNamingContext: DC=firma,DC=local\n"
               "rootDomainNamingContext: DC=firma,DC=local\n";
    // The capability line is written only when the option asks for it.
    if (m_options.announceActiveDirectory)
        rootDse << "supportedCapabilities: 1.2.840.113556.1.4.800\n";
    std::ofstream configuration(m_folder + "/slapd.conf");
    configuration << "include " << TestData("directory.schema") << "\n"
                  << "modulepath /usr/lib/ldap\n"
                  << "moduleload back_mdb\n"
                  << "pidfile " << m_folder
                  << "/slapd.pid\n"
                  // Its default is a syslog line per operation, which has nowhere to go here and
                  // would cost every request a few system calls of the server.
                  << "loglevel 0\n"
                  << "rootDSE " << m_folder << "/rootdse.ldif\n";
    if (!m_options.tlsCertificate.empty())
        configuration << "TLSCertificateFile " << m_options.tlsCertificate << "\n"
                      << "TLSCertificateKeyFile " << m_options.tlsKey << "\n";
    // maxsize caps the mdb map at 10 MiB (10485760 bytes).
    configuration << "database mdb\n"
                  << "maxsize 10485760\n"
                  << "suffix \"DC=firma,DC=local\"\n"
                  << "rootdn \"" << AdminDn() << "\"\n"
                  << "rootpw " << m_adminPassword << "\n"
                  << "directory " << m_folder
                  << "/db\n"
                  // As an administrator indexes a directory that mail is looked up in: the
                  // attributes of the sender's search. A search by entryDN needs none, the
                  // database finds names by its own index.
                  << "index objectClass eq\n"
                  << "index objectCategory,mail,proxyAddresses eq\n";
}

// Runs slapadd to completion on the test LDIF, using the same slapd.conf and therefore the same db
// folder. Its output goes to the shared log, which the failure message quotes.
void CSlapdServer::LoadData() const
{
    const pid_t pid =
        Spawn({SlapaddProgram, "-q", "-f", m_folder + "/slapd.conf", "-l", TestData("senders.ldif")},
              m_folder + "/slapd.log");
    int status = 0;
    waitpid(pid, &status, 0);
    // Anything but a normal exit with status 0 counts as failure, including death by a signal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("slapadd failed: " + ReadFile(m_folder + "/slapd.log"));
}

// Each attempt takes new ports for both listeners. StartOnPort stops a slapd that did not come up
// before the next try, so at most one process runs at a time.
bool CSlapdServer::StartOnFreePort()
{
    for (int attempt = 0; attempt < StartAttempts; ++attempt)
    {
        m_port = PickFreePort();
        m_tlsPort = PickFreePort();
        if (StartOnPort())
            return true;
    }
    return false;
}

bool CSlapdServer::StartOnPort()
{
    // -d 0 keeps slapd in the foreground as a direct child, so the waitpid calls in
    // WaitUntilAnswering and Stop can see it exit.
    m_pid = Spawn({SlapdProgram, "-d", "0", "-f", m_folder + "/slapd.conf", "-h", ListenUrls()},
                  m_folder + "/slapd.log");
    if (WaitUntilAnswering())
        return true;
    Stop();
    return false;
}

// Reuses m_port and m_tlsPort so that clients keep their URLs. If another process took a port in
// the meantime, this throws instead of picking new ones.
void CSlapdServer::Restart()
{
    Stop();
    if (!StartOnPort())
        throw std::runtime_error("slapd did not restart: " + ReadFile(m_folder + "/slapd.log"));
}

// Answering means accepting connections on every listener: slapd starts to listen on them one
// after the other, so the first one answering says nothing of the rest. A server that exited (port
// taken) ends the wait.
bool CSlapdServer::WaitUntilAnswering() const
{
    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once slapd has exited, for instance on a
        // taken port. Continuing to wait after that would only burn the 60 s limit.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            return false;
        if (AcceptsOnEveryListener())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool CSlapdServer::AcceptsOnEveryListener() const
{
    // The ldaps port is probed only when a certificate is configured, matching ListenUrls.
    std::vector<int> ports = {m_port};
    if (!m_options.tlsCertificate.empty())
        ports.push_back(m_tlsPort);
    for (const int port : ports)
    {
        const CSocket client(AF_INET);
        sockaddr_in address = LoopbackAddress(port);
        // Each client socket closes at the end of its loop pass, so the probes leave no
        // connections open.
        if (connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
    }
    const CSocket local(AF_UNIX);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = m_folder + "/ldapi";
    // sun_path is 108 bytes on Linux and must also hold the terminating NUL. A longer temporary
    // path could never be connected to, so this fails at once instead of waiting out the deadline.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the path of slapd's local socket is too long: " + path);
    // copy writes no terminator; the zero-initialised address supplies it.
    path.copy(address.sun_path, path.size());
    return connect(local.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// The signal stops the process some time after kill() returns; until then its threads may still
// answer a request that a test expects to go unanswered.
void CSlapdServer::Pause() const
{
    kill(m_pid, SIGSTOP);
    // The stat line reads "pid (comm) state ...", and 'T' means stopped. The state letter sits two
    // characters after the last ')', since comm may itself contain ')'. For example, in "4711
    // (slapd) T 1" rfind finds ')' at index 11, and index 13 holds 'T'.
    const std::string statusFile = "/proc/" + std::to_string(m_pid) + "/stat";
    // Polls up to 2000 times at 10 ms, about 20 s, and then returns whether or not 'T' was seen.
    for (int attempt = 0; attempt < 2000; ++attempt)
    {
        std::ifstream status(statusFile);
        std::string line;
        std::getline(status, line);
        const size_t name = line.rfind(')');
        if (name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'T')
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CSlapdServer::Resume() const
{
    // SIGCONT resumes a process stopped by Pause.
    kill(m_pid, SIGCONT);
}

void CSlapdServer::Stop()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGTERM);
        // SIGCONT after SIGTERM lets a paused server act on the pending SIGTERM. Without it, a
        // test that ends while paused would wait the full 30 s and then need SIGKILL.
        kill(m_pid, SIGCONT);
        const auto deadline = std::chrono::steady_clock::now() + StopLimit;
        int status = 0;
        pid_t waited = 0;
        while ((waited = waitpid(m_pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // waited is 0 only when the deadline passed with slapd still running; SIGKILL and a
        // blocking wait then reap it. A result of -1, as for a child already reaped in
        // WaitUntilAnswering, also ends the loop and skips the kill.
        if (waited == 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        // -1 marks that no process is running, so a second Stop, such as the destructor's after a
        // failed start, does nothing.
        m_pid = -1;
    }
}

// Creates the server on first use. If its constructor throws, the slot stays empty and the next
// call tries again.
CSlapdServer& CSlapdServer::Shared()
{
    if (!g_environment->server)
        g_environment->server = std::make_unique<CSlapdServer>();
    return *g_environment->server;
}
