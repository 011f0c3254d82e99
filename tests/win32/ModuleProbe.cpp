// A library that reports the file name of the module it is compiled into.
#include "platform/win32/ModuleFile.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) void ProbeOwnModuleFileName(char* buffer, unsigned size)
{
    const std::string name = GetModuleFileNameOf(VYR_THIS_MODULE);
    std::strncpy(buffer, name.c_str(), size - 1);
    buffer[size - 1] = '\0';
}
