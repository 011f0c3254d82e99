#include "engine/TemplateFiles.h"

#include "common/TextFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FileIdentity.h"

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{
// Paths come from rules; the table must not grow without end.
constexpr std::size_t kMaxFiles = 256;

// The text is shared, so that a reader copies it after letting go of the table's lock.
struct CKeptFile
{
    CFileIdentity stamp;
    std::shared_ptr<const std::u16string> text;
};

// False when the path names no file that stat reaches as it is (the reader may still find it,
// by its letter case or backslashes): such a file is not kept.
bool StampOf(const std::string& path, CFileIdentity& stamp)
{
    struct stat status
    {
    };
    if (stat(CodePagePathToFileSystem(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    stamp = CFileIdentity::From(status);
    return true;
}

std::mutex g_lock;
std::unordered_map<std::string, CKeptFile> g_files;
} // namespace

void CTemplateFiles::Read(const std::string& path, std::u16string& text)
{
    CFileIdentity before;
    const bool stamped = StampOf(path, before) && before.IsSettled();
    if (stamped)
    {
        std::shared_ptr<const std::u16string> kept;
        {
            std::lock_guard guard(g_lock);
            const auto found = g_files.find(path);
            if (found != g_files.end() && found->second.stamp == before)
                kept = found->second.text;
        }
        if (kept)
        {
            text = *kept;
            return;
        }
    }
    CTextFile().ReadTextFile(path, text);
    // Kept only when the file did not change while it was read.
    CFileIdentity after;
    if (!stamped || !StampOf(path, after) || !(after == before))
        return;
    auto kept = std::make_shared<const std::u16string>(text);
    std::lock_guard guard(g_lock);
    if (g_files.size() >= kMaxFiles && g_files.find(path) == g_files.end())
        g_files.clear();
    g_files[path] = {before, std::move(kept)};
}
