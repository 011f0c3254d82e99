#include "platform/adsi/LdifDirectoryCache.h"

#include "platform/adsi/LdifDirectoryServer.h"
#include "platform/win32/FileIdentity.h"

#include <mutex>

std::shared_ptr<CDirectoryServer> CLdifDirectoryCache::Open(const CDirectorySettings& settings)
{
    // The schema decides how values compare in the indexes: its change opens afresh as well.
    const std::optional<CFileIdentity> ldif = CFileIdentity::Of(settings.LdifPath());
    const std::optional<CFileIdentity> schema = CFileIdentity::Of(settings.schemaFile);
    if (!ldif)
        // Opening reports the missing file as it always has; nothing is kept for it.
        return std::make_shared<CLdifDirectoryServer>(settings);

    struct Slot
    {
        CDirectorySettings settings;
        std::optional<CFileIdentity> ldif;
        std::optional<CFileIdentity> schema;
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
