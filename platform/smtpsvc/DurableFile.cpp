#include "platform/smtpsvc/DurableFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int WriteAll(int fd, std::string_view content)
{
    while (!content.empty())
    {
        const ssize_t written = write(fd, content.data(), content.size());
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string NewTemporaryName(const std::string& folder)
{
    static std::atomic<unsigned long> counter{0};
    return folder + "/.tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Writes the content under a new name in the folder. With exactMode the open file gets the mode
// itself, whatever the umask: a mode set by path after closing could reach another file.
int WriteTemporary(const std::string& folder, std::string_view content, std::string& temporaryPath,
                   unsigned mode, bool exactMode)
{
    for (;;)
    {
        temporaryPath = NewTemporaryName(folder);
        const int fd =
            open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue; // a left-over of a process with the same id
            return errno;
        }
        int error = exactMode && fchmod(fd, mode) != 0 ? errno : 0;
        if (error == 0)
            error = WriteAll(fd, content);
        if (error == 0 && fsync(fd) != 0)
            error = errno;
        if (close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0)
            unlink(temporaryPath.c_str());
        return error;
    }
}

// Replaces the file at path by a new one with the content. An existing target keeps its mode;
// with ownOnly a target of another account is not replaced (EPERM).
int ReplaceDurably(const std::string& path, std::string_view content, unsigned mode, bool ownOnly)
{
    struct stat existing
    {
    };
    if (lstat(path.c_str(), &existing) == 0)
    {
        if (!S_ISREG(existing.st_mode))
            return EINVAL; // never write through a link or over a folder
        if (ownOnly && existing.st_uid != geteuid())
            return EPERM;
        mode = existing.st_mode & 07777;
    }
    const std::string folder = FolderOf(path);
    std::string temporary;
    int error = WriteTemporary(folder, content, temporary, mode, true);
    if (error != 0)
        return error;
    if (rename(temporary.c_str(), path.c_str()) != 0)
    {
        error = errno;
        unlink(temporary.c_str());
        return error;
    }
    return SyncFolder(folder);
}
} // namespace

int WriteTemporaryFile(const std::string& folder, std::string_view content, std::string& temporaryPath,
                       unsigned mode)
{
    return WriteTemporary(folder, content, temporaryPath, mode, false);
}

int WriteFileDurably(const std::string& path, std::string_view content, unsigned mode)
{
    return ReplaceDurably(path, content, mode, false);
}

int WriteOwnFileDurably(const std::string& path, std::string_view content, unsigned mode)
{
    return ReplaceDurably(path, content, mode, true);
}

bool IsStreamFile(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
}

int WriteToStreamFile(const std::string& path, std::string_view content)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info
    {
    };
    // Without O_TRUNC a regular file put in its place meanwhile would be overwritten in part.
    int error = fstat(fd, &info) != 0 ? errno : S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) ? 0 : EINVAL;
    for (std::size_t done = 0; error == 0 && done < content.size();)
    {
        const ssize_t written = write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno != EINTR)
            error = errno;
        else if (written > 0)
            done += static_cast<std::size_t>(written);
    }
    if (close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

int SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing target.
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    unlink(from.c_str());
    return 0;
}

int MakeFolders(const std::string& folder, unsigned mode)
{
    if (folder.empty())
        return 0;
    struct stat info
    {
    };
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    const std::string parent = FolderOf(folder);
    if (parent != folder && parent != "." && parent != "/")
        if (const int error = MakeFolders(parent, mode); error != 0)
            return error;
    if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

int ReadOpenFile(int fd, std::size_t size, std::string& content)
{
    content.resize(size);
    std::size_t filled = 0;
    char beyond[65536];
    for (;;)
    {
        // Past the size the file had, reads go to a side buffer first: the end of the file is
        // seen there without growing the content.
        const bool room = filled < content.size();
        const ssize_t count = room ? read(fd, content.data() + filled, content.size() - filled)
                                   : read(fd, beyond, sizeof beyond);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            break;
        if (!room)
            content.append(beyond, static_cast<std::size_t>(count));
        filled += static_cast<std::size_t>(count);
    }
    content.resize(filled);
    return 0;
}

int ReadWholeFile(const std::string& path, std::string& content)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Sized by the file, so the content is read into its final buffer without growing.
    struct stat info
    {
    };
    const bool sized = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    const int error = ReadOpenFile(fd, sized ? static_cast<std::size_t>(info.st_size) : 0, content);
    close(fd);
    return error;
}

CFileLock::~CFileLock()
{
    Release();
}

int CFileLock::Acquire(const std::string& lockPath, bool exclusive, bool wait)
{
    Release();
    m_fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0)
        return errno;
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    while (flock(m_fd, operation) != 0)
    {
        if (errno == EINTR)
            continue;
        const int error = errno;
        Release();
        return error;
    }
    return 0;
}

void CFileLock::Release()
{
    if (m_fd >= 0)
        close(m_fd); // closing drops the flock
    m_fd = -1;
}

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
