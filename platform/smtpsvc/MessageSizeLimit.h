#pragma once
// The largest message that the SMTP service takes, in bytes: the registry value MaxMessageSize
// (REG_DWORD) of the service's settings key, 50 MB when it is not set.

#include "platform/win32/WinTypes.h"

class CMessageSizeLimit
{
public:
    static constexpr const char* kValueName = "MaxMessageSize";
    static constexpr DWORD kDefault = 52428800;

    // The limit as the registry sets it now; the default when the value is missing, not a
    // REG_DWORD or 0 (a limit that would refuse every message).
    static DWORD Read();
};
