#include "platform/smtpsvc/host/PickupService.h"

#include "platform/smtpsvc/DurableFile.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
// Leaves room in a file name for the claim's identifier before the original name.
constexpr std::size_t kMaxOriginalName = 200;

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return names;
    while (const dirent* entry = readdir(directory))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(directory);
    return names;
}

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

bool Exists(const std::string& path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0;
}

long long ModifiedNs(const struct stat& info)
{
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// Temporary files in Drop whose writing process is gone.
void RemoveStaleTemporaries(const std::string& folder)
{
    for (const std::string& name : ListFolder(folder))
    {
        if (name.rfind(".tmp-", 0) != 0)
            continue;
        const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + 5));
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
            unlink((folder + "/" + name).c_str());
    }
}
} // namespace

CPickupService::CPickupService(CMessageTransport& transport, std::string pickupFolder, std::string dropFolder,
                               unsigned threads, Reporter reporter)
    : m_transport(transport), m_pickup(std::move(pickupFolder)), m_drop(std::move(dropFolder)),
      m_claims(m_pickup + "/.claimed"), m_threads(threads == 0 ? 1 : threads), m_reporter(std::move(reporter))
{
}

CPickupService::~CPickupService()
{
    StopWorkers();
    if (m_lockFd >= 0)
        close(m_lockFd);
}

int CPickupService::Open(std::string& error)
{
    for (const std::string& folder : {m_pickup, m_drop, m_claims})
        if (const int result = MakeFolders(folder); result != 0)
        {
            error = "cannot create the folder " + folder + ": " + ErrnoText(result);
            return result;
        }
    const std::string lockPath = m_pickup + "/.lock";
    m_lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_lockFd < 0)
    {
        const int result = errno;
        error = "cannot open the lock file " + lockPath + ": " + ErrnoText(result);
        return result;
    }
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        const int result = errno;
        error = result == EWOULDBLOCK ? "another pickup process serves " + m_pickup
                                      : "cannot lock " + lockPath + ": " + ErrnoText(result);
        return result;
    }
    RemoveStaleTemporaries(m_drop);
    return 0;
}

void CPickupService::Report(const std::string& line)
{
    std::lock_guard lock(m_reportLock);
    if (m_reporter)
        m_reporter(line);
}

std::string CPickupService::NewIdentifier()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return std::to_string(ns / 1000000000LL) + "." + std::to_string(ns % 1000000000LL) + "-" +
           std::to_string(getpid()) + "-" + std::to_string(++m_sequence);
}

void CPickupService::StartWorkers()
{
    std::lock_guard lock(m_lock);
    m_stopping = false;
    while (m_workers.size() < m_threads)
        m_workers.emplace_back([this] { WorkerLoop(); });
}

void CPickupService::StopWorkers()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_workAvailable.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
}

void CPickupService::WorkerLoop()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_workAvailable.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_busy;
        }
        const Outcome outcome = Process(job);
        {
            std::lock_guard lock(m_lock);
            --m_busy;
            m_pending.erase(job.name);
            if (outcome == Outcome::Delivered)
                ++m_counts.delivered;
            else if (outcome == Outcome::Failed)
                ++m_counts.failed;
        }
        m_idle.notify_all();
    }
}

void CPickupService::Enqueue(Job job)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_pending.insert(job.name).second)
            return;
        m_queue.push_back(std::move(job));
    }
    m_workAvailable.notify_one();
}

void CPickupService::WaitUntilIdle()
{
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return m_queue.empty() && m_busy == 0; });
}

void CPickupService::Scan(bool withClaims)
{
    // Claims are taken up only before this run claims files of its own.
    if (withClaims)
        for (const std::string& claim : ListFolder(m_claims))
            if (claim.find('#') != std::string::npos)
                Enqueue({claim, true});
    for (const std::string& name : ListFolder(m_pickup))
    {
        if (name.empty() || name[0] == '.')
            continue; // the service's own entries and files still being placed
        struct stat info
        {
        };
        if (lstat((m_pickup + "/" + name).c_str(), &info) != 0)
            continue;
        {
            std::lock_guard lock(m_lock);
            const auto failed = m_failed.find(name);
            if (failed != m_failed.end() && failed->second.inode == info.st_ino &&
                failed->second.size == info.st_size && failed->second.mtimeNs == ModifiedNs(info))
                continue; // it failed before and has not changed since
            if (m_pending.count(name) != 0)
                continue;
        }
        if (!S_ISREG(info.st_mode) || name.size() > kMaxOriginalName)
        {
            // A link could make the service read any file into Drop; a long name leaves no room
            // for the claim's identifier.
            Report(name + ": " +
                   (S_ISREG(info.st_mode) ? "the file name is too long" : "not a regular file") +
                   "; left in Pickup");
            std::lock_guard lock(m_lock);
            m_failed[name] = {info.st_ino, info.st_size, ModifiedNs(info)};
            ++m_counts.failed;
            continue;
        }
        Enqueue({name, false});
    }
}

CPickupService::Counts CPickupService::RunOnce()
{
    StartWorkers();
    Scan(true);
    WaitUntilIdle();
    StopWorkers();
    return m_counts;
}

CPickupService::Counts CPickupService::Watch(const std::atomic<bool>& stop, unsigned intervalMs)
{
    StartWorkers();
    bool first = true;
    while (!stop)
    {
        Scan(std::exchange(first, false));
        for (unsigned waited = 0; waited < intervalMs && !stop; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    WaitUntilIdle();
    StopWorkers();
    return m_counts;
}

CPickupService::Outcome CPickupService::Process(const Job& job)
{
    if (job.claimed)
        return ProcessClaim(job.name, job.name.substr(job.name.find('#') + 1));
    const std::string claimName = NewIdentifier() + "#" + job.name;
    if (const int error = RenameNoReplace(m_pickup + "/" + job.name, m_claims + "/" + claimName); error != 0)
    {
        if (error == ENOENT)
            return Outcome::Gone; // taken away meanwhile
        Report(job.name + ": cannot be claimed: " + ErrnoText(error) + "; left in Pickup");
        return Outcome::Failed;
    }
    return ProcessClaim(claimName, job.name);
}

CPickupService::Outcome CPickupService::ProcessClaim(const std::string& claimName,
                                                     const std::string& originalName)
{
    const std::string claimPath = m_claims + "/" + claimName;
    const std::string identifier = claimName.substr(0, claimName.find('#'));
    const std::string dropPath = m_drop + "/" + identifier + ".eml";
    if (Exists(dropPath))
    {
        // A run that was stopped after writing the result and before removing its claim.
        unlink(claimPath.c_str());
        SyncFolder(m_claims);
        return Outcome::Delivered;
    }
    const auto fail = [&](const std::string& why)
    {
        Report(originalName + ": " + why + "; left in Pickup");
        MoveBack(claimName, originalName);
        return Outcome::Failed;
    };

    struct stat info
    {
    };
    if (lstat(claimPath.c_str(), &info) != 0)
        return Outcome::Gone;
    if (!S_ISREG(info.st_mode))
        return fail("not a regular file");
    std::string file;
    if (const int error = ReadWholeFile(claimPath, file); error != 0)
        return fail("cannot be read: " + ErrnoText(error));
    CPickupEnvelope envelope;
    std::string content, envelopeError;
    if (!CPickupEnvelope::Split(std::move(file), envelope, content, envelopeError))
        return fail("not a message of the Pickup folder: " + envelopeError);

    std::string result;
    std::vector<std::string> problems;
    const bool transported = m_transport.Transport(std::move(content), envelope, result, problems);
    for (const std::string& problem : problems)
        Report(originalName + ": " + problem);
    if (!transported)
        return fail("not transported");

    std::string temporary;
    if (const int error = WriteTemporaryFile(m_drop, envelope.Lines() + result, temporary); error != 0)
        return fail("cannot be written to " + m_drop + ": " + ErrnoText(error));
    if (const int error = RenameNoReplace(temporary, dropPath); error != 0)
    {
        unlink(temporary.c_str());
        return fail("cannot be placed in " + m_drop + ": " + ErrnoText(error));
    }
    if (const int error = SyncFolder(m_drop); error != 0)
    {
        // The result may not be on the disk yet: the claim stays, and the next start sees the
        // result in Drop and only removes the claim, or serves the message again.
        Report(originalName + ": the Drop folder cannot be flushed: " + ErrnoText(error) + "; claim kept");
        return Outcome::Failed;
    }
    // No flush needed: a removal that a crash undoes leaves a claim whose result is in Drop,
    // which the next start only removes.
    unlink(claimPath.c_str());
    return Outcome::Delivered;
}

void CPickupService::MoveBack(const std::string& claimName, const std::string& originalName)
{
    const std::string claimPath = m_claims + "/" + claimName;
    std::string target = m_pickup + "/" + originalName;
    // A new file of the same name may have arrived meanwhile; neither may replace the other.
    int error = RenameNoReplace(claimPath, target);
    if (error == EEXIST)
    {
        target = m_pickup + "/" + originalName + "." + claimName.substr(0, claimName.find('#'));
        error = RenameNoReplace(claimPath, target);
    }
    if (error != 0)
    {
        Report(originalName + ": cannot be moved back from " + claimPath + ": " + ErrnoText(error));
        return;
    }
    SyncFolder(m_pickup);
    struct stat info
    {
    };
    if (lstat(target.c_str(), &info) == 0)
    {
        std::lock_guard lock(m_lock);
        m_failed[target.substr(m_pickup.size() + 1)] = {info.st_ino, info.st_size, ModifiedNs(info)};
    }
}
