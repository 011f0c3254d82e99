#include "platform/smtpsvc/host/OversizePolicy.h"

#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"
#include "platform/smtpsvc/MessageSizeLimit.h"
#include "platform/win32/AsciiText.h"

COversizePolicy COversizePolicy::Read()
{
    COversizePolicy policy;
    policy.limit = CMessageSizeLimit::Read();
    CRegistryKey settings;
    std::string action;
    if (settings.Open(HKEY_LOCAL_MACHINE, CCategorizer::kSettingsKey, KEY_READ) == ERROR_SUCCESS &&
        settings.QueryString(kActionValue, action) == ERROR_SUCCESS)
        policy.refuse = EqualsIgnoringAsciiCase(TrimWhiteSpace(action), "refuse");
    return policy;
}
