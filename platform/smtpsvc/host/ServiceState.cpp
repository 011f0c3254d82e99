/*
 * Turns the service's install check and registry error codes into messages an administrator can
 * act on, written to standard error.
 */
#include "platform/smtpsvc/host/ServiceState.h"

#include "platform/registry/Registry.h"
#include "platform/smtpsvc/BindingDatabase.h"
#include "platform/win32/ServiceControl.h"
#include "platform/win32/SystemMessage.h"

#include <iostream>

// If the system has no text for the code, the bare number is given instead, for example "error 5".
std::string CServiceState::ErrorText(LONG error)
{
    std::string text = FormatSystemMessage(static_cast<DWORD>(error));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}

// Only a missing service gets the advice to install. Every other failure code is reported as the
// registry file that cannot be read.
bool CServiceState::RequireInstalled()
{
    const LONG state = QueryServiceInstalled(kServiceName);
    if (state == ERROR_SUCCESS)
        return true;
    if (state == ERROR_SERVICE_DOES_NOT_EXIST)
        std::cerr << "vyr-smtpsvc: the SMTP service is not installed below " << GetPlatformRoot()
                  << "; run 'vyr-smtpsvc install' first.\n";
    else
        std::cerr << "vyr-smtpsvc: the registry " << GetRegistryFolder()
                  << "/machine.reg cannot be read: " << ErrorText(state) << "\n";
    return false;
}
