#include "platform/smtpsvc/MessageSizeLimit.h"

#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"

DWORD CMessageSizeLimit::Read()
{
    CRegistryKey settings;
    if (settings.Open(HKEY_LOCAL_MACHINE, CCategorizer::kSettingsKey, KEY_READ) != ERROR_SUCCESS)
        return kDefault;
    DWORD type = REG_NONE;
    DWORD limit = 0;
    if (settings.QueryType(kValueName, type) != ERROR_SUCCESS || type != REG_DWORD ||
        settings.QueryDword(kValueName, limit) != ERROR_SUCCESS || limit == 0)
        return kDefault;
    return limit;
}
