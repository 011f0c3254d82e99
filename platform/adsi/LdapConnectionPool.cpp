/*
 * Keeps one process-wide list of idle, bound directory servers and hands them out again. Acquire
 * first lets CDirectoryAvailability admit the settings, then stamps the password file and takes
 * the first idle server that binds alike with the same stamp, readying it for the new lookup, or
 * builds a new one. The returned shared_ptr's deleter passes the server to GiveBack with that
 * stamp, and GiveBack keeps it only while it is still bound and the pool has room. Both sides work
 * on the list under the pool's mutex.
 */
#include "platform/adsi/LdapConnectionPool.h"

#include "platform/adsi/DirectoryAvailability.h"
#include "platform/adsi/LdapDirectoryServer.h"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Servers close idle connections after a while; an older one is not worth keeping.
constexpr auto IdleLimit = std::chrono::seconds(60);
// A server given back to a full pool is destroyed when GiveBack returns.
constexpr size_t IdleCapacity = 8;

struct IdleConnection
{
    std::unique_ptr<CLdapDirectoryServer> server;
    std::string credentials;
    // When the server was given back; TakeIdle erases it once more than IdleLimit has passed
    // since.
    Clock::time_point since;
};

// Which password file a connection was bound with: a connection is only reused while the file is
// unchanged (same file, same content, same owner and mode), so a new password or a file that has
// become readable by others takes effect at once.
std::string CredentialStamp(const CDirectorySettings& settings)
{
    // Only simple binds read the password file; every other method gets the same empty stamp.
    if (settings.bindMethod != CDirectorySettings::BindMethod::Simple)
        return std::string();
    struct stat status = {};
    // A file that cannot be stat'ed stamps as "missing", which matches only servers bound while it
    // was missing.
    if (stat(settings.passwordFile.c_str(), &status) != 0)
        return "missing";
    // Device and inode name the file; the change time moves on a new owner or mode as well as on a
    // write, the modification time on a write.
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec) + ":" +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

struct Pool
{
    std::mutex mutex;
    std::vector<IdleConnection> idle;
};

Pool& GetPool()
{
    static Pool pool;
    return pool;
}

std::unique_ptr<CLdapDirectoryServer> TakeIdle(const CDirectorySettings& settings,
                                               const std::string& credentials)
{
    Pool& pool = GetPool();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    const Clock::time_point now = Clock::now();
    std::unique_ptr<CLdapDirectoryServer> found;
    for (auto connection = pool.idle.begin(); connection != pool.idle.end();)
    {
        // Expired entries are erased on every pass, even after a match was found, so each take
        // also prunes the list.
        if (now - connection->since > IdleLimit)
            connection = pool.idle.erase(connection);
        else if (!found && connection->server->Settings().BindsAlike(settings) &&
                 connection->credentials == credentials)
        {
            // Only the first match is taken; other matches stay idle.
            found = std::move(connection->server);
            connection = pool.idle.erase(connection);
        }
        else
            ++connection;
    }
    return found;
}

void GiveBack(CLdapDirectoryServer* server, const std::string& credentials)
{
    // Owned from here on, so a server that is not kept is destroyed on return.
    std::unique_ptr<CLdapDirectoryServer> owned(server);
    if (!owned->IsReusable())
        return;
    Pool& pool = GetPool();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.idle.size() < IdleCapacity)
        pool.idle.push_back({std::move(owned), credentials, Clock::now()});
}
} // namespace

std::shared_ptr<CDirectoryServer> CLdapConnectionPool::Acquire(const CDirectorySettings& settings)
{
    // Runs before any idle server is taken or a new one is made.
    CDirectoryAvailability::Instance().Admit(settings);
    const std::string credentials = CredentialStamp(settings);
    std::unique_ptr<CLdapDirectoryServer> server = TakeIdle(settings, credentials);
    if (server)
        server->ReuseForLookup(settings);
    else
        server = std::make_unique<CLdapDirectoryServer>(settings);
    // The deleter keeps the stamp taken at acquisition, so the server returns under the stamp it
    // was handed out with.
    return std::shared_ptr<CDirectoryServer>(
        server.release(), [credentials](CDirectoryServer* released)
        { GiveBack(static_cast<CLdapDirectoryServer*>(released), credentials); });
}
