#include "platform/registry/RegistryStore.h"

#include "platform/registry/RegistryHiveText.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
constexpr const char* kDefaultPlatformRoot = "/var/lib/vyr-platform";

// A file descriptor that closes itself (and with it drops any flock held through it).
class CUniqueFd
{
public:
    explicit CUniqueFd(int fd = -1) : m_fd(fd) {}
    ~CUniqueFd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

LONG LastErrno()
{
    return static_cast<LONG>(Win32ErrorFromErrno(errno));
}

LONG MakeFolders(const std::string& path)
{
    for (std::size_t at = 1; at <= path.size(); ++at)
    {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return LastErrno();
    }
    return ERROR_SUCCESS;
}

// Reads the whole file; ERROR_FILE_NOT_FOUND when it does not exist.
LONG ReadWholeFile(const std::string& path, std::string& text, mode_t* mode)
{
    CUniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid())
        return errno == ENOENT ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : LastErrno();
    struct stat status
    {
    };
    if (fstat(fd.Get(), &status) != 0)
        return LastErrno();
    if (mode != nullptr)
        *mode = status.st_mode & 07777;
    text.clear();
    char chunk[65536];
    for (;;)
    {
        const ssize_t count = read(fd.Get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return LastErrno();
        if (count == 0)
            return ERROR_SUCCESS;
        text.append(chunk, static_cast<std::size_t>(count));
    }
}

LONG WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return LastErrno();
        done += static_cast<std::size_t>(count);
    }
    return ERROR_SUCCESS;
}

// Replaces the file by the text so that a reader sees either the old or the new file whole, and
// the new one survives a crash once this returns.
LONG ReplaceFileAtomically(const std::string& folder, const std::string& path, const std::string& text,
                           mode_t mode)
{
    const std::string temporary = path + ".tmp";
    {
        CUniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
        if (!fd.IsValid())
            return LastErrno();
        fchmod(fd.Get(), mode);
        LONG result = WriteAll(fd.Get(), text);
        if (result == ERROR_SUCCESS && fsync(fd.Get()) != 0)
            result = LastErrno();
        if (result != ERROR_SUCCESS)
        {
            unlink(temporary.c_str());
            return result == static_cast<LONG>(ERROR_DISK_FULL) ? result : static_cast<LONG>(ERROR_CANTWRITE);
        }
    }
    if (rename(temporary.c_str(), path.c_str()) != 0)
    {
        const LONG result = LastErrno();
        unlink(temporary.c_str());
        return result;
    }
    CUniqueFd directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.IsValid())
        fsync(directory.Get());
    return ERROR_SUCCESS;
}

// The parsed hives, reused while the file holds the same bytes: reading the file is cheap, parsing
// it is not, and comparing the bytes cannot be fooled by reused inodes or coarse time stamps.
class CParsedHiveCache
{
public:
    std::shared_ptr<const CRegistryNode> Find(const std::string& path, const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(path);
        if (found == m_entries.end() || found->second.first != text)
            return nullptr;
        return found->second.second;
    }
    void Store(const std::string& path, std::string text, std::shared_ptr<const CRegistryNode> root)
    {
        std::lock_guard lock(m_mutex);
        m_entries[path] = {std::move(text), std::move(root)};
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::pair<std::string, std::shared_ptr<const CRegistryNode>>> m_entries;
};

CParsedHiveCache& Cache()
{
    static CParsedHiveCache cache;
    return cache;
}

// Reads and parses the hive file; a missing file is an empty hive.
LONG LoadHive(const std::string& path, std::shared_ptr<const CRegistryNode>& root, mode_t* mode)
{
    std::string text;
    const LONG result = ReadWholeFile(path, text, mode);
    if (result == static_cast<LONG>(ERROR_FILE_NOT_FOUND))
    {
        root = std::make_shared<const CRegistryNode>();
        return ERROR_SUCCESS;
    }
    if (result != ERROR_SUCCESS)
        return result;
    if ((root = Cache().Find(path, text)))
        return ERROR_SUCCESS;
    auto parsed = std::make_shared<CRegistryNode>();
    std::string error;
    if (!CRegistryHiveText::Read(text, *parsed, error))
        return ERROR_BADDB;
    root = parsed;
    Cache().Store(path, std::move(text), root);
    return ERROR_SUCCESS;
}

// The folder part of a path; "." for a bare name, so that a relative platform root walks up to
// the working folder and ends there.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
} // namespace

std::string GetRegistryFolder()
{
    const char* root = std::getenv("VYR_PLATFORM_ROOT");
    std::string folder = (root != nullptr && *root != '\0') ? root : kDefaultPlatformRoot;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/registry";
}

std::string CRegistryStore::HiveFilePath(RegistryHive hive)
{
    if (hive == RegistryHive::CurrentUser)
        return GetRegistryFolder() + "/user-" + std::to_string(geteuid()) + ".reg";
    return GetRegistryFolder() + "/machine.reg";
}

LONG CRegistryStore::Read(RegistryHive hive, std::shared_ptr<const CRegistryNode>& root)
{
    return LoadHive(HiveFilePath(hive), root, nullptr);
}

LONG CRegistryStore::Modify(RegistryHive hive, const Change& change)
{
    const std::string path = HiveFilePath(hive);
    const std::string folder = FolderOf(path);
    LONG result = MakeFolders(folder);
    if (result != ERROR_SUCCESS)
        return result;
    CUniqueFd lock(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock.IsValid())
        return LastErrno();
    while (flock(lock.Get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return LastErrno();

    std::shared_ptr<const CRegistryNode> current;
    mode_t mode = 0644;
    if ((result = LoadHive(path, current, &mode)) != ERROR_SUCCESS)
        return result;
    auto changedRoot = std::make_shared<CRegistryNode>(*current);
    bool changed = false;
    if ((result = change(*changedRoot, changed)) != ERROR_SUCCESS || !changed)
        return result;
    std::string text = CRegistryHiveText::Write(*changedRoot);
    if ((result = ReplaceFileAtomically(folder, path, text, mode)) != ERROR_SUCCESS)
        return result;
    Cache().Store(path, std::move(text), std::move(changedRoot));
    return ERROR_SUCCESS;
}

LONG CRegistryStore::CheckWriteAccess(RegistryHive hive)
{
    // Writing takes the file (when it exists) and its folder, or the nearest folder above that
    // exists, in which the missing ones are created.
    const std::string path = HiveFilePath(hive);
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0)
        return ERROR_ACCESS_DENIED;
    std::string folder = FolderOf(path);
    while (!folder.empty() && access(folder.c_str(), F_OK) != 0)
        folder = FolderOf(folder);
    if (folder.empty())
        folder = "/";
    return access(folder.c_str(), W_OK) == 0 ? static_cast<LONG>(ERROR_SUCCESS)
                                             : static_cast<LONG>(ERROR_ACCESS_DENIED);
}
