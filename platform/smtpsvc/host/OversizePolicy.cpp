/*
 * Reads the size limit and the refuse setting from the registry, and keeps the result in a
 * per-thread machine hive cache.
 */
#include "platform/smtpsvc/host/OversizePolicy.h"

#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"
#include "platform/smtpsvc/MachineHiveCache.h"
#include "platform/smtpsvc/MessageSizeLimit.h"
#include "platform/win32/AsciiText.h"

namespace
{
COversizePolicy ReadFromRegistry()
{
    COversizePolicy policy;
    policy.limit = CMessageSizeLimit::Read();
    CRegistryKey settings;
    std::string action;
    // When the key or the value cannot be read, refuse stays false and oversize messages are sent
    // on; the match ignores case and trimmed white space.
    if (settings.Open(HKEY_LOCAL_MACHINE, CCategorizer::kSettingsKey, KEY_READ) == ERROR_SUCCESS &&
        settings.QueryString(COversizePolicy::kActionValue, action) == ERROR_SUCCESS)
        policy.refuse = EqualsIgnoringAsciiCase(TrimWhiteSpace(action), "refuse");
    return policy;
}
} // namespace

COversizePolicy COversizePolicy::Read()
{
    thread_local CMachineHiveCache<COversizePolicy> cache;
    return cache.Get(
        [](COversizePolicy& policy)
        {
            policy = ReadFromRegistry();
            return true;
        });
}
