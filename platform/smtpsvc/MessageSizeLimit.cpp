/*
 * Reads the message size limit from the service's settings key, with the default on any failure,
 * and keeps it per thread until the machine hive file changes.
 */
#include "platform/smtpsvc/MessageSizeLimit.h"

#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"
#include "platform/smtpsvc/MachineHiveCache.h"

namespace
{
DWORD ReadFromRegistry()
{
    CRegistryKey settings;
    if (settings.Open(HKEY_LOCAL_MACHINE, CCategorizer::kSettingsKey, KEY_READ) != ERROR_SUCCESS)
        return CMessageSizeLimit::kDefault;
    DWORD type = REG_NONE;
    DWORD limit = 0;
    // The type is checked first, so a value of another type gives the default rather than being
    // read as a number.
    if (settings.QueryType(CMessageSizeLimit::kValueName, type) != ERROR_SUCCESS || type != REG_DWORD ||
        settings.QueryDword(CMessageSizeLimit::kValueName, limit) != ERROR_SUCCESS || limit == 0)
        return CMessageSizeLimit::kDefault;
    return limit;
}
} // namespace

DWORD CMessageSizeLimit::Read()
{
    // Each thread has its own cache, so Get needs no lock; the reader always allows keeping, even
    // a default from a failed open.
    thread_local CMachineHiveCache<DWORD> cache;
    return cache.Get(
        [](DWORD& limit)
        {
            limit = ReadFromRegistry();
            return true;
        });
}
