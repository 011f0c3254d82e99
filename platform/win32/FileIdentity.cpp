#include "platform/win32/FileIdentity.h"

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
