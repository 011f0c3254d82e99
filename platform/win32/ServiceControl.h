#pragma once
// The service control manager's one question that the system asks: is a service installed.
// A service counts as installed when its key HKLM\SYSTEM\CurrentControlSet\Services\<name>
// exists; whether it runs is not looked at.

#include "platform/win32/WinTypes.h"

#include <string_view>

bool IsServiceInstalled(std::string_view serviceName);
// The same question with the reason of a no: ERROR_SUCCESS when installed,
// ERROR_SERVICE_DOES_NOT_EXIST when not, or the registry's error when it cannot be read.
LONG QueryServiceInstalled(std::string_view serviceName);
// Marks the service installed (creates its key) or removes the mark. True on success. Used by
// the stand-in of the service's installer.
bool SetServiceInstalled(std::string_view serviceName, bool installed);
