#pragma once
// What the service checks before it takes mail, said on standard error as an administrator
// needs it.

#include "platform/smtpsvc/PostCategorizeEvent.h"

#include <string>

class CServiceState
{
public:
    static constexpr const char* kServiceName = "SmtpSvc";

    // True when the service is installed. Otherwise says why not: not installed (run 'install'
    // first), or the registry that cannot be read, with its path and the reason.
    static bool RequireInstalled();

    // Warns when no binding of the event is enabled: no sink will run, mail passes unchanged.
    static void WarnWithoutEnabledBinding(CPostCategorizeEvent& event);

    // The system's text of a registry error, without its line end.
    static std::string ErrorText(LONG error);
};
