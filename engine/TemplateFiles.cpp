#include "engine/TemplateFiles.h"

#include "common/TextFile.h"
#include "platform/win32/CodePage.h"

#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <unordered_map>

namespace
{
// A file younger than this may still change without its time stamps showing it.
constexpr time_t kSettleSeconds = 2;
// Paths come from rules; the table must not grow without end.
constexpr std::size_t kMaxFiles = 256;

struct CFileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const CFileStamp& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct CKeptFile
{
    CFileStamp stamp;
    std::u16string text;
};

// False when the path names no file that stat reaches as it is (the reader may still find it,
// by its letter case or backslashes): such a file is not kept.
bool StampOf(const std::string& path, CFileStamp& stamp)
{
    struct stat status
    {
    };
    if (stat(CodePagePathToFileSystem(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    stamp = {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    return true;
}

bool IsSettled(const CFileStamp& stamp)
{
    const time_t now = std::time(nullptr);
    return stamp.modified.tv_sec + kSettleSeconds < now && stamp.changed.tv_sec + kSettleSeconds < now;
}

std::mutex g_lock;
std::unordered_map<std::string, CKeptFile> g_files;
} // namespace

void CTemplateFiles::Read(const std::string& path, std::u16string& text)
{
    CFileStamp before;
    const bool stamped = StampOf(path, before) && IsSettled(before);
    if (stamped)
    {
        std::lock_guard guard(g_lock);
        const auto found = g_files.find(path);
        if (found != g_files.end() && found->second.stamp == before)
        {
            text = found->second.text;
            return;
        }
    }
    CTextFile().ReadTextFile(path, text);
    // Kept only when the file did not change while it was read.
    CFileStamp after;
    if (!stamped || !StampOf(path, after) || !(after == before))
        return;
    std::lock_guard guard(g_lock);
    if (g_files.size() >= kMaxFiles && g_files.find(path) == g_files.end())
        g_files.clear();
    g_files[path] = {before, text};
}
