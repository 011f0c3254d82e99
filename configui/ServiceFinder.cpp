/*
 * Asks the platform's service check whether the named service is installed.
 */
#include "configui/ServiceFinder.h"

#include "platform/win32/ServiceControl.h"

bool CServiceFinder::Find(const std::string& serviceName) const
{
    return IsServiceInstalled(serviceName);
}
