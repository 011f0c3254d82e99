/*
 * Opens or creates .lock in the Pickup folder and checks that it is a regular file owned by the
 * effective user, removing any group or other permission bits. It then takes an exclusive flock
 * without waiting. The lock lasts until the destructor closes the descriptor.
 */
#include "platform/smtpsvc/host/PickupLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr mode_t kLockMode = 0600;

// Why the opened lock file cannot be trusted, or empty. A file of ours that others may open (as
// earlier versions made it) is narrowed instead.
std::string CheckOwnLockFile(int fd, const std::string& path)
{
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0)
        return "cannot examine " + path + ": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return path + " is not a regular file; remove it";
    if (info.st_uid != geteuid())
        return path + " belongs to another account (uid " + std::to_string(info.st_uid) +
               "), which could keep the service from serving the folder; remove it";
    // 077 covers the group and other bits: a lock file with mode 0644 is narrowed to 0600, while
    // one with mode 0600 is left as it is.
    if ((info.st_mode & 077) != 0 && fchmod(fd, kLockMode) != 0)
        return "cannot restrict " + path + " to the service account: " + std::strerror(errno);
    return {};
}
} // namespace

CPickupLock::~CPickupLock()
{
    if (m_fd >= 0)
        close(m_fd); // closing drops the flock
}

int CPickupLock::Acquire(const std::string& pickupFolder, std::string& error)
{
    const std::string path = pickupFolder + "/.lock";
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, which is reported as such. O_NONBLOCK
    // keeps the open from waiting when the path is a FIFO.
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kLockMode);
    if (m_fd < 0)
    {
        const int result = errno;
        error = result == ELOOP ? path + " is a symbolic link; remove it"
                                : "cannot open the lock file " + path + ": " + std::strerror(result);
        return result;
    }
    // Every failed check, including a failed fstat, is returned as EACCES. m_fd stays open, and
    // the destructor closes it.
    if (error = CheckOwnLockFile(m_fd, path); !error.empty())
        return EACCES;
    // LOCK_NB makes a second process fail at once with EWOULDBLOCK instead of waiting. A signal
    // that interrupts the call is retried.
    while (flock(m_fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EINTR)
            continue;
        const int result = errno;
        error = result == EWOULDBLOCK ? "another pickup process serves " + pickupFolder
                                      : "cannot lock " + path + ": " + std::strerror(result);
        return result;
    }
    return 0;
}
