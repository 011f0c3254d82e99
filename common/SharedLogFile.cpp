#include "common/SharedLogFile.h"

#include "platform/win32/CodePage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A lock on the whole file, shared with other writers or exclusive, for the life of the object.
class FileLock
{
public:
    FileLock(int fd, int operation) : m_fd(fd)
    {
        while (flock(m_fd, operation) != 0 && errno == EINTR)
        {
        }
    }
    ~FileLock() { flock(m_fd, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

// A log of our own that an earlier version left readable by everyone is narrowed to the mode of
// a new one; a file of another account keeps what its owner gave it.
void NarrowMode(int fd)
{
    struct stat state
    {
    };
    if (fstat(fd, &state) == 0 && state.st_uid == geteuid() &&
        (state.st_mode & 07777 & ~CSharedLogFile::kFileMode) != 0)
        fchmod(fd, state.st_mode & CSharedLogFile::kFileMode);
}
} // namespace

CSharedLogFile::~CSharedLogFile()
{
    Close();
}

CSharedLogFile::CSharedFileLock::CSharedFileLock(CSharedLogFile& file) : m_file(file)
{
    const std::lock_guard count(m_file.m_fileLockCount);
    if (m_file.m_fileLockHolders++ == 0)
        while (flock(m_file.m_fd, LOCK_SH) != 0 && errno == EINTR)
        {
        }
}

CSharedLogFile::CSharedFileLock::~CSharedFileLock()
{
    const std::lock_guard count(m_file.m_fileLockCount);
    if (--m_file.m_fileLockHolders == 0)
        flock(m_file.m_fd, LOCK_UN);
}

int CSharedLogFile::Open(const std::string& path, bool truncate, const std::function<std::string()>& header)
{
    const std::unique_lock access(m_access);
    CloseExclusive();
    m_path = path;
    const int fd =
        open(CodePagePathToFileSystem(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0)
    {
        const int error = errno;
        ReportFailure("cannot be opened", error);
        return error;
    }
    m_fd = fd;
    NarrowMode(fd);
    const int error = StartLocked(truncate, header);
    if (error != 0)
        ReportFailure("cannot be written", error);
    else
        ClearFailure();
    return error;
}

int CSharedLogFile::StartLocked(bool truncate, const std::function<std::string()>& header)
{
    const FileLock lock(m_fd, LOCK_EX);
    struct stat state
    {
    };
    if (fstat(m_fd, &state) != 0)
        return errno;
    if (!truncate && state.st_size > 0)
        return 0;
    if (truncate && state.st_size > 0 && ftruncate(m_fd, 0) != 0)
        return errno;
    return WriteLocked(header());
}

void CSharedLogFile::Close()
{
    const std::unique_lock access(m_access);
    CloseExclusive();
}

void CSharedLogFile::CloseExclusive()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

int CSharedLogFile::Append(const std::string& text)
{
    const std::shared_lock access(m_access);
    if (m_fd < 0)
        return EBADF;
    int error = 0;
    {
        const CSharedFileLock lock(*this);
        error = WriteLocked(text);
    }
    if (error != 0)
        ReportFailure("cannot be written", error);
    else
        ClearFailure();
    return error;
}

bool CSharedLogFile::GetSize(std::uintmax_t& size)
{
    const std::shared_lock access(m_access);
    struct stat state
    {
    };
    if (m_fd < 0 || fstat(m_fd, &state) != 0)
        return false;
    size = static_cast<std::uintmax_t>(state.st_size);
    return true;
}

int CSharedLogFile::WriteLocked(const std::string& text)
{
    // A regular file takes the whole text in one write; a short write (the disk full) continues
    // after what was written rather than repeating it.
    for (std::size_t done = 0; done < text.size();)
    {
        const ssize_t written = write(m_fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

CSharedLogFile::Rotation CSharedLogFile::RotateIfLarger(std::uintmax_t limit,
                                                        const std::function<bool()>& archive,
                                                        const std::function<std::string()>& header)
{
    const std::unique_lock access(m_access);
    if (m_fd < 0)
        return Rotation::NotNeeded;
    const FileLock lock(m_fd, LOCK_EX);
    // Another process may have rotated the log while this one waited for the lock.
    struct stat state
    {
    };
    if (fstat(m_fd, &state) != 0 || static_cast<std::uintmax_t>(state.st_size) <= limit)
        return Rotation::NotNeeded;
    if (!archive())
        return Rotation::ArchiveFailed;
    if (ftruncate(m_fd, 0) != 0)
    {
        ReportFailure("cannot be emptied after its archive was made", errno);
        return Rotation::Rotated;
    }
    if (const int error = WriteLocked(header()); error != 0)
        ReportFailure("cannot be written", error);
    return Rotation::Rotated;
}

// Every append of every thread passes here: the flag is only written when it changes.
void CSharedLogFile::ClearFailure()
{
    if (m_failureReported.load(std::memory_order_relaxed))
        m_failureReported.store(false, std::memory_order_relaxed);
}

void CSharedLogFile::ReportFailure(const char* action, int error)
{
    if (m_failureReported.exchange(true))
        return;
    std::fprintf(stderr, "VYRDisclaimer: the log file %s %s: %s; the mail goes on without it.\n",
                 CodePagePathToFileSystem(m_path).c_str(), action, std::strerror(error));
}
