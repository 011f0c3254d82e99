#include "platform/win32/ModuleFile.h"

#include "platform/win32/SystemMessage.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <link.h>
#include <memory>
#include <unistd.h>

namespace
{
std::string MainProgramFileName()
{
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
    {
        SetLastError(length < 0 ? Win32ErrorFromErrno(errno) : ERROR_INSUFFICIENT_BUFFER);
        return {};
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

// The loader's name of a library may be relative or a link.
std::string AbsolutePath(const char* name)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(name, nullptr), &std::free);
    if (!resolved)
    {
        SetLastError(Win32ErrorFromErrno(errno));
        return {};
    }
    return resolved.get();
}

struct ModuleSearch
{
    std::uintptr_t address = 0;
    bool found = false;
    bool isMainProgram = false;
    std::string name;
};

bool SegmentHolds(const dl_phdr_info& module, const ElfW(Phdr) & segment, std::uintptr_t address)
{
    if (segment.p_type != PT_LOAD)
        return false;
    const std::uintptr_t start = module.dlpi_addr + segment.p_vaddr;
    return address >= start && address < start + segment.p_memsz;
}

// The loader's list names the main program with an empty name, so it is told apart from the
// libraries by that and its file is read from /proc instead.
int FindModuleOfAddress(dl_phdr_info* module, std::size_t, void* data)
{
    auto* search = static_cast<ModuleSearch*>(data);
    for (ElfW(Half) i = 0; i < module->dlpi_phnum; ++i)
    {
        if (!SegmentHolds(*module, module->dlpi_phdr[i], search->address))
            continue;
        search->found = true;
        search->isMainProgram = module->dlpi_name == nullptr || module->dlpi_name[0] == '\0';
        if (!search->isMainProgram)
            search->name = module->dlpi_name;
        return 1;
    }
    return 0;
}
} // namespace

std::string GetModuleFileNameOf(HMODULE module)
{
    if (module == nullptr)
        return MainProgramFileName();
    ModuleSearch search;
    search.address = reinterpret_cast<std::uintptr_t>(module);
    dl_iterate_phdr(&FindModuleOfAddress, &search);
    if (!search.found)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return {};
    }
    return search.isMainProgram ? MainProgramFileName() : AbsolutePath(search.name.c_str());
}
