/*
 * Hands out directory connections, either from the LDAP side linked into the program or from the
 * module loaded beside this library. Acquire loads the module at most once, under a static mutex,
 * and keeps the outcome: either the function or the error text. A failed load is therefore not
 * tried again, and every later call throws the same error.
 */
#include "platform/adsi/LdapModule.h"

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryError.h"

#include <dlfcn.h>
#include <mutex>

namespace
{
std::string FolderOfThisLibrary()
{
    Dl_info info{};
    // dladdr on a function of this library gives the file it was loaded from; when that fails, the
    // current folder is used.
    if (dladdr(reinterpret_cast<void*>(&CLdapModule::Acquire), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
} // namespace

CLdapModule::AcquireFunction CLdapModule::Load(std::string& error)
{
    const std::string path = FolderOfThisLibrary() + "/" + kFileName;
    // Never unloaded: the TLS library keeps process-wide state once initialised.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr)
    {
        error = "The LDAP module " + path + " cannot be loaded: " + dlerror();
        return nullptr;
    }
    using ExportFunction = void* (*)();
    const auto exported = reinterpret_cast<ExportFunction>(dlsym(module, kExportName));
    // The export is not the acquire function itself; calling it returns that function.
    const auto acquire = exported != nullptr ? reinterpret_cast<AcquireFunction>(exported()) : nullptr;
    if (acquire == nullptr)
        error = "The LDAP module " + path + " has no export " + kExportName + ".";
    return acquire;
}

std::shared_ptr<CDirectoryServer> CLdapModule::Acquire(const CDirectorySettings& settings)
{
    // A weak symbol that is not linked in has a null address, so only then is the module loaded.
    if (&AcquireLdapDirectoryServer != nullptr)
        return AcquireLdapDirectoryServer(settings);
    static std::mutex lock;
    static AcquireFunction acquire = nullptr;
    static std::string error;
    {
        std::lock_guard guard(lock);
        if (acquire == nullptr && error.empty())
            acquire = Load(error);
    }
    if (acquire == nullptr)
        throw CDirectoryError(E_FAIL, error);
    return acquire(settings);
}
