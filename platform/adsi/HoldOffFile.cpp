/*
 * Keeps the directory hold-offs of a platform root in a tab-separated file shared between
 * processes, one line per URL holding its deadline in milliseconds, its silent seconds and its
 * last error. Modify rewrites the file under an exclusive flock on a separate lock file, writing a
 * per-process, per-thread temporary and renaming it over the file. When a folder cannot be
 * written, its hold-offs move into m_unshared and stay in this process from then on, and Read
 * answers from that copy. ClaimProbe holds a non-blocking flock on a third file so that one
 * process per folder probes.
 */
#include "platform/adsi/HoldOffFile.h"

#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

namespace
{
constexpr const char* kFileName = "holdoff";
constexpr const char* kLockName = "holdoff.lock";
constexpr const char* kProbeLockName = "holdoff.probe";

// A descriptor closed on every way out.
class CDescriptor
{
public:
    explicit CDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~CDescriptor()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;

    int Get() const { return m_descriptor; }
    // The descriptor is handed out and -1 is left behind, so the destructor no longer closes it.
    int Release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

// The texts of a line must not hold its separators.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return text;
}

bool ReadWhole(const std::string& path, std::string& text)
{
    // O_NOFOLLOW refuses a symbolic link. A missing file returns false, which callers read as no
    // hold-offs.
    const CDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() < 0)
        return false;
    char buffer[4096];
    // A read error ends the loop like end of file, keeping whatever was read so far.
    for (ssize_t length; (length = read(file.Get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(length));
    return true;
}

bool WriteWhole(int descriptor, const std::string& text)
{
    for (size_t written = 0; written < text.size();)
    {
        const ssize_t count = write(descriptor, text.data() + written, text.size() - written);
        // A zero or failed write ends the attempt, and the caller then discards the temporary.
        if (count <= 0)
            return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

std::string ErrorText()
{
    return std::strerror(errno);
}
} // namespace

std::string CHoldOffFile::FolderOfPlatformRoot()
{
    std::string root = GetRegistryFolder();
    // The registry folder must end in "/registry", which is replaced: "/opt/root/registry" becomes
    // "/opt/root/directory".
    root.erase(root.size() - std::strlen("/registry"));
    return root + "/directory";
}

CHoldOffFile::Entries CHoldOffFile::Parse(const std::string& text)
{
    Entries entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        const size_t third = second == std::string::npos ? second : line.find('\t', second + 1);
        // Lines with fewer than three tabs are skipped; the fourth field keeps any later tabs as
        // part of the error text.
        if (third == std::string::npos)
            continue;
        Entry entry;
        char* end = nullptr;
        const long long until = std::strtoll(line.c_str(), &end, 10);
        // The deadline must fill the whole first field, so "12x\t..." is dropped.
        if (end != line.c_str() + first)
            continue;
        entry.until = Clock::time_point(std::chrono::milliseconds(until));
        entry.silentSeconds = static_cast<unsigned int>(std::strtoul(line.c_str() + first + 1, nullptr, 10));
        entry.lastError = line.substr(third + 1);
        // A later line for the same URL replaces an earlier one.
        entries[line.substr(second + 1, third - second - 1)] = entry;
    }
    return entries;
}

std::string CHoldOffFile::Format(const Entries& entries)
{
    std::string text;
    for (const auto& [url, entry] : entries)
    {
        const auto until =
            std::chrono::duration_cast<std::chrono::milliseconds>(entry.until.time_since_epoch()).count();
        text += std::to_string(until) + "\t" + std::to_string(entry.silentSeconds) + "\t" + OneLine(url) +
                "\t" + OneLine(entry.lastError) + "\n";
    }
    return text;
}

CHoldOffFile::Entries CHoldOffFile::Read(const std::string& folder)
{
    {
        // Once a folder is unshared, its file is no longer read at all.
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto unshared = m_unshared.find(folder);
        if (unshared != m_unshared.end())
            return unshared->second;
    }
    std::string text;
    if (!ReadWhole(folder + "/" + kFileName, text))
        return {};
    return Parse(text);
}

void CHoldOffFile::Modify(const std::string& folder, const std::function<void(Entries&)>& change)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto unshared = m_unshared.find(folder);
    if (unshared != m_unshared.end())
    {
        change(unshared->second);
        return;
    }
    // On failure the change is applied to whatever could still be read, so the hold-off takes
    // effect in this process even though other processes do not see it.
    if (!WriteShared(folder, change))
    {
        // The hold-offs of the file as far as it could be read, kept here from now on.
        std::string text;
        Entries entries = ReadWhole(folder + "/" + kFileName, text) ? Parse(text) : Entries();
        change(entries);
        m_unshared[folder] = std::move(entries);
    }
}

bool CHoldOffFile::WriteShared(const std::string& folder, const std::function<void(Entries&)>& change)
{
    // The folder is created on first use, and one that already exists is accepted.
    if (mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST)
    {
        ReportUnshared(folder, ErrorText());
        return false;
    }
    const CDescriptor lockFile(
        open((folder + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640));
    // The exclusive lock serializes the read-modify-write across processes and is dropped when
    // lockFile closes on return.
    if (lockFile.Get() < 0 || flock(lockFile.Get(), LOCK_EX) != 0)
    {
        ReportUnshared(folder, ErrorText());
        return false;
    }
    std::string text;
    const std::string path = folder + "/" + kFileName;
    Entries entries = ReadWhole(path, text) ? Parse(text) : Entries();
    change(entries);
    std::ostringstream name;
    // The pid and thread id make the temporary unique to each writer, giving a name such as
    // "holdoff.1234.140.new".
    name << path << "." << getpid() << "." << std::this_thread::get_id() << ".new";
    const std::string temporary = name.str();
    const CDescriptor file(
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0640));
    const bool written = file.Get() >= 0 && WriteWhole(file.Get(), Format(entries));
    // rename replaces the file in one step, so readers that take no lock never see a partly
    // written file.
    if (!written || rename(temporary.c_str(), path.c_str()) != 0)
    {
        ReportUnshared(folder, ErrorText());
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void CHoldOffFile::ReportUnshared(const std::string& folder, const std::string& reason)
{
    std::fprintf(stderr,
                 "VYRPlatform directory: %s cannot be written (%s): a hold-off of the directory stays in "
                 "this process.\n",
                 folder.c_str(), reason.c_str());
}

bool CHoldOffFile::ClaimProbe(const std::string& folder)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A folder that is already unshared, or whose probe lock this process holds, counts as
    // claimed.
    if (m_unshared.count(folder) != 0 || m_probeLocks.count(folder) != 0)
        return true;
    CDescriptor probeLock(
        open((folder + "/" + kProbeLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640));
    // If the lock file cannot be opened, the caller probes without a lock.
    if (probeLock.Get() < 0)
        return true;
    // LOCK_NB makes a lock held by another process fail at once, so false means another process is
    // probing.
    if (flock(probeLock.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // The descriptor stays open so the flock lasts until ReleaseProbe or the end of the process.
    m_probeLocks[folder] = probeLock.Release();
    return true;
}

void CHoldOffFile::ReleaseProbe(const std::string& folder)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto held = m_probeLocks.find(folder);
    if (held == m_probeLocks.end())
        return;
    // Closing the descriptor drops the flock, letting another process claim the probe.
    close(held->second);
    m_probeLocks.erase(held);
}
