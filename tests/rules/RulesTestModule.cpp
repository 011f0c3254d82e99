/*
 * Exports this library's own module handle for each loaded copy to report.
 */
#include "platform/win32/ModuleFile.h"

extern "C" __attribute__((visibility("default"))) HMODULE RulesTestModuleHandle()
{
    return VYR_THIS_MODULE;
}
