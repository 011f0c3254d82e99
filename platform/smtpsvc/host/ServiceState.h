#pragma once
// What the service checks before it takes mail, said on standard error as an administrator
// needs it.

#include "platform/win32/WinTypes.h"

#include <string>

class CServiceState
{
public:
    static constexpr const char* kServiceName = "SmtpSvc";

    // True when the service is installed. Otherwise says why not: not installed (run 'install'
    // first), or the registry that cannot be read, with its path and the reason.
    static bool RequireInstalled();

    // The system's text of a registry error, without its line end.
    static std::string ErrorText(LONG error);
};
