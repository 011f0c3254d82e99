#pragma once
// One state of a file, as far as a reader that keeps what it read from it must know: an edit
// sets its times (to the nanosecond), a replacement changes its inode.

#include <sys/stat.h>

#include <optional>
#include <string>

struct CFileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static CFileIdentity From(const struct stat& status);
    // Nothing when the path cannot be examined.
    static std::optional<CFileIdentity> Of(const std::string& path);
    bool operator==(const CFileIdentity& other) const;

    // Whether the file has stood unchanged long enough for its stamps to stand for its contents:
    // file systems keep times coarsely (some to the second), so a file changed this recently may
    // change again with the same stamps.
    bool IsSettled() const;
    static constexpr time_t kSettleSeconds = 2;
};
