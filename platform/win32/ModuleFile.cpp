#include "platform/win32/ModuleFile.h"

#include "platform/win32/SystemMessage.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <link.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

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

// A file opened only to name it, closed when the name is read.
struct CPathDescriptor
{
    explicit CPathDescriptor(const char* name) : fd(open(name, O_PATH | O_CLOEXEC)) {}
    ~CPathDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    CPathDescriptor(const CPathDescriptor&) = delete;
    CPathDescriptor& operator=(const CPathDescriptor&) = delete;
    const int fd;
};

// The name the kernel gives the file at the path, links resolved; empty when it gives none
// (no /proc).
std::string KernelNameOf(const char* name)
{
    std::string path(PATH_MAX, '\0');
    const CPathDescriptor file(name);
    if (file.fd < 0)
        return {};
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", file.fd);
    const ssize_t length = readlink(link, path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/')
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}

// The loader's absolute name of a library may still pass through links. The kernel names the
// file that a descriptor holds with every link resolved, in three system calls however deep the
// path is; realpath looks at each folder on the way.
std::string AbsolutePath(const char* name)
{
    if (std::string path = KernelNameOf(name); !path.empty())
        return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(name, nullptr), &std::free);
    if (!resolved)
    {
        SetLastError(Win32ErrorFromErrno(errno));
        return {};
    }
    return resolved.get();
}

// The rule model asks for its module's folder for every rule of every message, so the resolved
// name of each loaded library is kept: it names the file that was loaded, which stays true even
// when a link on the way is changed later.
std::string CachedAbsolutePath(const std::string& loaderName)
{
    static std::mutex lock;
    static std::unordered_map<std::string, std::string> resolvedNames;
    {
        std::lock_guard guard(lock);
        if (auto found = resolvedNames.find(loaderName); found != resolvedNames.end())
            return found->second;
    }
    std::string resolved = AbsolutePath(loaderName.c_str());
    if (!resolved.empty())
    {
        std::lock_guard guard(lock);
        resolvedNames.emplace(loaderName, resolved);
    }
    return resolved;
}

// The kernel's name of the file mapped at the address: absolute, with links resolved, and
// independent of the current directory. Empty when no file is mapped there.
std::string MappedFileAt(std::uintptr_t address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
    {
        // start-end permissions offset device inode path
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        int pathStart = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &start, &end,
                        &pathStart) < 2)
            continue;
        if (address < start || address >= end)
            continue;
        const std::string path =
            pathStart > 0 ? line.substr(static_cast<std::size_t>(pathStart)) : std::string();
        return path.starts_with('/') ? path : std::string();
    }
    return {};
}

struct ModuleSearch
{
    std::uintptr_t address = 0;
    bool found = false;
    bool isMainProgram = false;
    std::string name;
    // Where the module's first loaded segment starts: that page is always mapped from its file.
    std::uintptr_t firstSegment = 0;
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
        for (ElfW(Half) j = 0; j < module->dlpi_phnum; ++j)
            if (module->dlpi_phdr[j].p_type == PT_LOAD)
            {
                search->firstSegment = module->dlpi_addr + module->dlpi_phdr[j].p_vaddr;
                break;
            }
        return 1;
    }
    return 0;
}
} // namespace

std::string GetModuleFileNameOf(HMODULE module)
{
    // The running program's file does not change while it runs.
    static const std::string mainProgram = MainProgramFileName();
    if (module == nullptr)
        return mainProgram;
    ModuleSearch search;
    search.address = reinterpret_cast<std::uintptr_t>(module);
    dl_iterate_phdr(&FindModuleOfAddress, &search);
    if (!search.found)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return {};
    }
    if (search.isMainProgram)
        return mainProgram;
    if (search.name.starts_with('/'))
        return CachedAbsolutePath(search.name);
    // A library loaded by a relative name keeps that name, which no longer leads to it once the
    // current directory changes; the kernel knows the file it was mapped from.
    std::string mapped = MappedFileAt(search.firstSegment);
    if (mapped.empty())
        SetLastError(ERROR_MOD_NOT_FOUND);
    return mapped;
}
