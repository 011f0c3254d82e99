/*
 * Answers whether a service is installed by opening its key below
 * HKLM\SYSTEM\CurrentControlSet\Services, and sets or clears that mark by creating the key or
 * deleting its tree. Every entry point first rejects names that are empty or contain a backslash.
 */
#include "platform/win32/ServiceControl.h"

#include "platform/registry/Registry.h"

#include <string>

namespace
{
constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// A service name names one key below the services; a backslash would reach into another.
bool IsValidServiceName(std::string_view name)
{
    return !name.empty() && name.find('\\') == std::string_view::npos;
}
} // namespace

bool IsServiceInstalled(std::string_view serviceName)
{
    return QueryServiceInstalled(serviceName) == ERROR_SUCCESS;
}

LONG QueryServiceInstalled(std::string_view serviceName)
{
    if (!IsValidServiceName(serviceName))
        return ERROR_SERVICE_DOES_NOT_EXIST;
    CRegistryKey key;
    const LONG opened =
        key.Open(HKEY_LOCAL_MACHINE, std::string(kServicesKey) + "\\" + std::string(serviceName), KEY_READ);
    // A missing key becomes the service manager's own code; any other open error, such as refused
    // access, is passed on unchanged.
    return opened == ERROR_FILE_NOT_FOUND ? static_cast<LONG>(ERROR_SERVICE_DOES_NOT_EXIST) : opened;
}

bool SetServiceInstalled(std::string_view serviceName, bool installed)
{
    if (!IsValidServiceName(serviceName))
        return false;
    CRegistryKey services;
    if (installed)
    {
        CRegistryKey key;
        return key.Create(HKEY_LOCAL_MACHINE, std::string(kServicesKey) + "\\" + std::string(serviceName)) ==
               ERROR_SUCCESS;
    }
    const LONG opened = services.Open(HKEY_LOCAL_MACHINE, kServicesKey, KEY_ALL_ACCESS);
    if (opened == ERROR_FILE_NOT_FOUND)
        return true;
    if (opened != ERROR_SUCCESS)
        return false;
    const LONG deleted = services.DeleteTree(serviceName);
    // A key that is already gone counts as removed, so removing twice succeeds.
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}
