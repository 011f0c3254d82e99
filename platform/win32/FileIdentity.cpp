/*
 * Takes a file's device, inode, size and both times from stat, compares two such states to the
 * nanosecond, and tells from the wall clock whether the later time is old enough to trust.
 */
#include "platform/win32/FileIdentity.h"

#include <algorithm>
#include <ctime>

namespace
{
bool SameTime(const timespec& first, const timespec& second)
{
    return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}
} // namespace

CFileIdentity CFileIdentity::From(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

std::optional<CFileIdentity> CFileIdentity::Of(const std::string& path)
{
    struct stat status = {};
    if (path.empty() || stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return From(status);
}

bool CFileIdentity::operator==(const CFileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

bool CFileIdentity::IsSettled() const
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    // Needs strictly more than kSettleSeconds: with the later stamp at 100 s, now at 102 s is not
    // settled and 103 s is.
    return now.tv_sec - std::max(modified.tv_sec, changed.tv_sec) > kSettleSeconds;
}
