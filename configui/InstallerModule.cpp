/*
 * Holds an optional replacement handle in a function-local static; while it is null, the library's
 * own module handle is returned.
 */
#include "configui/InstallerModule.h"

namespace
{
HMODULE& ReplacedModule()
{
    static HMODULE module = nullptr;
    return module;
}
} // namespace

HMODULE InstallerModuleHandle()
{
    return ReplacedModule() != nullptr ? ReplacedModule() : VYR_THIS_MODULE;
}

void SetInstallerModuleHandle(HMODULE module)
{
    ReplacedModule() = module;
}
