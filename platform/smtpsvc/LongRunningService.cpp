/*
 * Sets and tests VYR_SMTPSVC_LONG_RUNNING; only the exact value "1" counts as declared.
 */
#include "platform/smtpsvc/LongRunningService.h"

#include <cstdlib>
#include <cstring>

void CLongRunningService::Declare()
{
    setenv(kVariable, "1", 1);
}

bool CLongRunningService::IsDeclared()
{
    const char* value = std::getenv(kVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}
