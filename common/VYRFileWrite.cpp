#include "common/VYRFileWrite.h"

#include "common/Paths.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::size_t kMaxWriteChunk = 0x40000000;
constexpr int kTemporaryNameAttempts = 100;
// A new file of ReplaceContent: for the service account and its group, whatever the umask, as
// the service's other files.
constexpr mode_t kNewFileMode = 0640;

int OpenFlags(DWORD creationDisposition)
{
    switch (creationDisposition)
    {
    case CREATE_NEW:
        return O_CREAT | O_EXCL;
    case CREATE_ALWAYS:
        return O_CREAT | O_TRUNC;
    case OPEN_EXISTING:
        return 0;
    case OPEN_ALWAYS:
        return O_CREAT;
    case TRUNCATE_EXISTING:
        return O_TRUNC;
    default:
        return -1;
    }
}
// A descriptor that closes itself.
class CDescriptor
{
public:
    explicit CDescriptor(int handle = -1) : m_handle(handle) {}
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    ~CDescriptor()
    {
        if (m_handle >= 0)
            close(m_handle);
    }
    int Get() const { return m_handle; }
    bool IsValid() const { return m_handle >= 0; }
    // Closes now, reporting a late write failure.
    bool Close()
    {
        const int handle = m_handle;
        m_handle = -1;
        return handle < 0 || close(handle) == 0;
    }

private:
    int m_handle;
};

bool Fail(int error)
{
    SetLastError(Win32ErrorFromErrno(error));
    return false;
}

bool WriteAll(int handle, const void* data, DWORD size)
{
    const auto* source = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0)
    {
        const ssize_t written = write(handle, source, std::min(left, kMaxWriteChunk));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        source += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// The file that replacing changes: the target of a symbolic link, so the link stays.
std::string ResolveTarget(const std::string& path)
{
    struct stat status
    {
    };
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

std::string FolderOf(const std::string& path)
{
    std::string folder = GetDirectoryPart(path);
    if (folder.empty())
        folder = path.starts_with('/') ? "/" : ".";
    return folder;
}

std::string TemporaryNameFor(const std::string& path, int attempt)
{
    static std::atomic<unsigned> counter{0};
    return path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(attempt);
}

// The rename is only durable once the folder's entry is on disk.
bool SyncFolder(const std::string& folder)
{
    CDescriptor handle(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return handle.IsValid() && fsync(handle.Get()) == 0;
}

// Why an attempt to replace the file by renaming did not happen.
enum class EReplaceResult
{
    Done,
    NotPossible, // the folder cannot take a new file, or the owner cannot be kept: try in place
    Failed,      // a real failure (disk full, I/O): the last error tells
};

// Gives the new file the owner, group and mode of the one it replaces; the mode last, since a
// change of owner clears the set-id bits.
bool TakeOverIdentity(int handle, const std::optional<struct stat>& original)
{
    if (!original)
        return fchmod(handle, kNewFileMode) == 0;
    struct stat created
    {
    };
    if (fstat(handle, &created) != 0)
        return false;
    if ((created.st_uid != original->st_uid || created.st_gid != original->st_gid) &&
        fchown(handle, original->st_uid, original->st_gid) != 0)
        return false;
    return fchmod(handle, original->st_mode & 07777) == 0;
}

EReplaceResult ReplaceByRename(const std::string& target, const std::optional<struct stat>& original,
                               const void* data, DWORD size)
{
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt)
    {
        const std::string temporary = TemporaryNameFor(target, attempt);
        // Created exclusively and never through a link: a name planted by someone else is
        // skipped, never written through.
        CDescriptor handle(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                original ? 0600 : kNewFileMode));
        if (!handle.IsValid())
        {
            if (errno == EEXIST)
                continue;
            const int error = errno;
            SetLastError(Win32ErrorFromErrno(error));
            return error == EACCES || error == EPERM || error == EROFS ? EReplaceResult::NotPossible
                                                                       : EReplaceResult::Failed;
        }
        if (!TakeOverIdentity(handle.Get(), original))
        {
            const int error = errno;
            unlink(temporary.c_str());
            SetLastError(Win32ErrorFromErrno(error));
            return error == EPERM ? EReplaceResult::NotPossible : EReplaceResult::Failed;
        }
        if (!WriteAll(handle.Get(), data, size) || fsync(handle.Get()) != 0 || !handle.Close() ||
            rename(temporary.c_str(), target.c_str()) != 0)
        {
            const int error = errno;
            unlink(temporary.c_str());
            Fail(error);
            return EReplaceResult::Failed;
        }
        // The new content is in place, but a crash could still undo it: the caller must hear.
        if (!SyncFolder(FolderOf(target)))
        {
            Fail(errno);
            return EReplaceResult::Failed;
        }
        return EReplaceResult::Done;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return EReplaceResult::Failed;
}

// Overwrites the existing file itself: owner, group and mode stay as they are, but a reader at
// the same moment may see a mixture, which is why this is only the way out.
bool ReplaceInPlace(const std::string& target, const void* data, DWORD size)
{
    CDescriptor handle(open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.IsValid())
        return Fail(errno);
    if (!WriteAll(handle.Get(), data, size) || ftruncate(handle.Get(), size) != 0 ||
        fsync(handle.Get()) != 0 || !handle.Close())
        return Fail(errno);
    return true;
}
} // namespace

bool CVYRFileWrite::ReplaceContent(const std::string& path, const void* data, DWORD size)
{
    const std::string target = ResolveTarget(CodePagePathToFileSystem(path));
    std::optional<struct stat> original;
    struct stat status
    {
    };
    if (stat(target.c_str(), &status) == 0)
    {
        if (!S_ISREG(status.st_mode))
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        original = status;
    }
    // Replacing needs the right to write the file itself, as it would to change it in place;
    // the folder's right alone does not give it.
    if (original && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return Fail(errno);
    switch (ReplaceByRename(target, original, data, size))
    {
    case EReplaceResult::Done:
        return true;
    case EReplaceResult::NotPossible:
        return original && ReplaceInPlace(target, data, size);
    case EReplaceResult::Failed:
        break;
    }
    return false;
}

CVYRFileWrite::CVYRFileWrite(const std::string& path, DWORD shareMode, DWORD creationDisposition)
    : CVYRFileWrite(path, shareMode, creationDisposition, 0666)
{
}

CVYRFileWrite::CVYRFileWrite(const std::string& path, DWORD /*shareMode*/, DWORD creationDisposition,
                             unsigned permissions)
{
    const int flags = OpenFlags(creationDisposition);
    if (flags < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    m_handle = open(CodePagePathToFileSystem(path).c_str(), O_WRONLY | O_CLOEXEC | flags,
                    static_cast<mode_t>(permissions));
    if (m_handle < 0)
        SetLastError(Win32ErrorFromErrno(errno));
}

CVYRFileWrite::~CVYRFileWrite()
{
    Close();
}

bool CVYRFileWrite::Write(const void* buffer, DWORD count)
{
    if (!IsValid())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const auto* source = static_cast<const char*>(buffer);
    std::size_t left = count;
    while (left > 0)
    {
        const ssize_t written = write(m_handle, source, std::min(left, kMaxWriteChunk));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            SetLastError(Win32ErrorFromErrno(errno));
            return false;
        }
        source += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool CVYRFileWrite::Flush()
{
    if (!IsValid() || fsync(m_handle) != 0)
    {
        SetLastError(IsValid() ? Win32ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

bool CVYRFileWrite::Close()
{
    if (!IsValid())
        return true;
    const int result = close(m_handle);
    m_handle = -1;
    if (result != 0)
    {
        SetLastError(Win32ErrorFromErrno(errno));
        return false;
    }
    return true;
}
