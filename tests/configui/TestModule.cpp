#include "platform/win32/ModuleFile.h"

// A module of its own: copied into a test's folder, it makes that folder the interface's folder.
extern "C" __attribute__((visibility("default"))) HMODULE ConfigTestModuleHandle()
{
    return VYR_THIS_MODULE;
}
