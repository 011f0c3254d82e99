#include "platform/adsi/LdifDirectoryCache.h"

#include "platform/adsi/LdifDirectoryServer.h"

#include <mutex>

namespace
{
bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
} // namespace

CLdifDirectoryCache::FileState CLdifDirectoryCache::FileState::Of(const std::string& path)
{
    FileState state;
    struct stat status = {};
    if (path.empty() || stat(path.c_str(), &status) != 0)
        return state;
    state.exists = true;
    state.device = status.st_dev;
    state.inode = status.st_ino;
    state.size = status.st_size;
    state.modified = status.st_mtim;
    state.changed = status.st_ctim;
    return state;
}

bool CLdifDirectoryCache::FileState::operator==(const FileState& other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

std::shared_ptr<CDirectoryServer> CLdifDirectoryCache::Open(const CDirectorySettings& settings)
{
    // The schema decides how values compare in the indexes: its change opens afresh as well.
    const FileState ldif = FileState::Of(settings.LdifPath());
    const FileState schema = FileState::Of(settings.schemaFile);
    if (!ldif.exists)
        // Opening reports the missing file as it always has; nothing is kept for it.
        return std::make_shared<CLdifDirectoryServer>(settings);

    struct Slot
    {
        CDirectorySettings settings;
        FileState ldif;
        FileState schema;
        std::shared_ptr<CDirectoryServer> server;
    };
    // One slot: the directory that lookups in flight still hold is the only older copy.
    static std::mutex mutex;
    static Slot slot;
    const std::lock_guard<std::mutex> lock(mutex);
    if (slot.server && slot.settings == settings && slot.ldif == ldif && slot.schema == schema)
        return slot.server;
    // Stated before it is opened: a file changed in between is opened again by the next lookup.
    slot = Slot{settings, ldif, schema, std::make_shared<CLdifDirectoryServer>(settings)};
    return slot.server;
}
