#include "platform/smtpsvc/host/DropFolder.h"

#include "platform/smtpsvc/DurableFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace
{
constexpr mode_t kFolderMode = 0750;
constexpr std::size_t kCopyChunk = 1 << 20;

bool Exists(const std::string& path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0;
}

// Temporary files whose writing process is gone.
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

int WriteParts(int fd, std::vector<iovec> parts)
{
    std::size_t first = 0;
    while (first < parts.size())
    {
        const int count = static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX));
        const ssize_t written = writev(fd, parts.data() + first, count);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        auto left = static_cast<std::size_t>(written);
        while (first < parts.size() && left >= parts[first].iov_len)
            left -= parts[first++].iov_len;
        if (first < parts.size())
        {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return 0;
}

// Copies length bytes of from at fromOffset to to at toOffset.
int CopyData(int from, off_t fromOffset, off_t length, int to, off_t toOffset)
{
    while (length > 0)
    {
        const ssize_t copied =
            copy_file_range(from, &fromOffset, to, &toOffset,
                            static_cast<std::size_t>(std::min<off_t>(length, kCopyChunk)), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            break; // copied by reading below
        if (copied < 0)
            return errno;
        if (copied == 0)
            return EIO; // the file became shorter than it was
        length -= copied;
    }
    std::string buffer;
    while (length > 0)
    {
        buffer.resize(static_cast<std::size_t>(std::min<off_t>(length, kCopyChunk)));
        const ssize_t count = pread(from, buffer.data(), buffer.size(), fromOffset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? errno : EIO;
        for (ssize_t done = 0; done < count;)
        {
            const ssize_t written =
                pwrite(to, buffer.data() + done, static_cast<std::size_t>(count - done), toOffset + done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return errno;
            done += written;
        }
        fromOffset += count;
        toOffset += count;
        length -= count;
    }
    return 0;
}

// Where the data from at on lies in the file: [data, hole). False when only a hole is left.
bool NextData(int fd, off_t at, off_t end, off_t& data, off_t& hole)
{
    data = lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO)
        return false;
    if (data < 0)
    {
        // A file system that cannot tell: all of it is data.
        data = at;
        hole = end;
        return true;
    }
    hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || hole > end)
        hole = end;
    return data < end;
}

// Copies length bytes of from at offset to the end of to. Only the data is copied: the holes of a
// sparse file stay holes, so a large file of a few blocks does not fill the disk.
int CopyRange(int from, off_t offset, off_t length, int to)
{
    const off_t base = lseek(to, 0, SEEK_CUR);
    if (base < 0)
        return errno;
    const off_t end = offset + length;
    off_t data = 0, hole = 0;
    for (off_t at = offset; at < end && NextData(from, at, end, data, hole); at = hole)
        if (const int error = CopyData(from, data, hole - data, to, base + (data - offset)); error != 0)
            return error;
    struct stat info
    {
    };
    if (fstat(from, &info) != 0)
        return errno;
    if (info.st_size < end)
        return EIO; // the file became shorter than it was
    // The holes at the end, which no data write reached.
    return ftruncate(to, base + length) == 0 ? 0 : errno;
}
} // namespace

CDropFolder::Pending::Pending(Pending&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_entry(other.m_entry)
{
}

CDropFolder::Pending& CDropFolder::Pending::operator=(Pending&& other) noexcept
{
    if (this != &other)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_entry = other.m_entry;
    }
    return *this;
}

CDropFolder::Pending::~Pending()
{
    if (m_fd >= 0)
        close(m_fd);
}

CDropFolder::CDropFolder(std::string folder) : m_folder(std::move(folder)), m_sync(m_folder) {}

int CDropFolder::Open(std::string& error)
{
    if (const int result = MakeFolders(m_folder, kFolderMode); result != 0)
    {
        error = "cannot create the folder " + m_folder + ": " + std::strerror(result);
        return result;
    }
    RemoveStaleTemporaries(m_folder);
    return 0;
}

int CDropFolder::CreatePending(const std::string& id, mode_t mode, Pending& pending) const
{
    int& fd = pending.m_fd;
    const std::string path = PendingPath(id);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    fd = open(path.c_str(), kFlags, mode);
    // One left by a run that stopped before its claim was marked done is written afresh. Removed
    // only when it is there: an unlink locks the folder against every other worker's change.
    if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0)
        fd = open(path.c_str(), kFlags, mode);
    if (fd < 0)
        return errno;
    // Noted before the content is written and flushed: a flush of the folder that another
    // worker runs meanwhile makes the new name durable, and this one need not wait for its own.
    pending.m_entry = m_sync.Changed();
    // Exactly the mode asked for, whatever the umask. Changed only when the umask took from it:
    // a change of the inode waits for the journal as every worker's flush keeps it busy.
    struct stat created
    {
    };
    if (fstat(fd, &created) != 0)
        return FinishPending(id, pending, errno);
    if ((created.st_mode & 07777) != mode && fchmod(fd, mode) != 0)
        return FinishPending(id, pending, errno);
    return 0;
}

int CDropFolder::FinishPending(const std::string& id, Pending& pending, int error) const
{
    if (error == 0 && fsync(pending.m_fd) != 0)
        error = errno;
    if (close(std::exchange(pending.m_fd, -1)) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = m_sync.SyncSince(pending.m_entry);
    if (error != 0)
        unlink(PendingPath(id).c_str());
    return error;
}

int CDropFolder::WritePending(const std::string& id, const std::vector<std::string_view>& parts, mode_t mode)
{
    Pending pending;
    if (const int error = StartPending(id, parts, mode, pending); error != 0)
        return error;
    return FinishPending(id, pending);
}

int CDropFolder::StartPending(const std::string& id, const std::vector<std::string_view>& parts, mode_t mode,
                              Pending& pending)
{
    if (const int error = CreatePending(id, mode, pending); error != 0)
        return error;
    std::vector<iovec> vectors;
    for (std::string_view part : parts)
        if (!part.empty())
            vectors.push_back({const_cast<char*>(part.data()), part.size()});
    if (const int error = WriteParts(pending.m_fd, std::move(vectors)); error != 0)
        return FinishPending(id, pending, error);
    return 0;
}

int CDropFolder::WritePendingCopy(const std::string& id, std::string_view head, int from, off_t offset,
                                  off_t length, mode_t mode)
{
    Pending pending;
    if (const int error = CreatePending(id, mode, pending); error != 0)
        return error;
    int error = WriteParts(pending.m_fd, {{const_cast<char*>(head.data()), head.size()}});
    if (error == 0)
        error = CopyRange(from, offset, length, pending.m_fd);
    return FinishPending(id, pending, error);
}

bool CDropFolder::HasPending(const std::string& id) const
{
    return Exists(PendingPath(id));
}

void CDropFolder::RemovePending(const std::string& id)
{
    unlink(PendingPath(id).c_str());
}

int CDropFolder::Publish(const std::string& id)
{
    CFolderSync::Ticket placed = 0;
    if (const int error = Place(id, placed); error != 0)
        return error;
    return Flush(placed);
}

int CDropFolder::Place(const std::string& id, CFolderSync::Ticket& placed)
{
    if (const int error = RenameNoReplace(PendingPath(id), ResultPath(id)); error != 0)
        return error;
    placed = m_sync.Changed();
    return 0;
}

bool CDropFolder::HasResult(const std::string& id) const
{
    return Exists(ResultPath(id));
}
