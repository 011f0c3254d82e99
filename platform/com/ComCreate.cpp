#include "platform/com/ComCreate.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/ComGuid.h"
#include "platform/registry/Registry.h"
#include "platform/win32/CodePage.h"

#include <chrono>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace
{
// The in-process servers loaded so far, one loader reference each, by file name.
class CLoadedServers
{
public:
    using Clock = std::chrono::steady_clock;

    // Asks the server's DllGetClassObject, loading the library on first use. The answer is taken
    // under the lock: the class object it hands out locks the server's module, so
    // CoFreeUnusedLibraries on another thread cannot unload the library between the load and that
    // lock. The lock is re-entrant for a server that creates objects of another one meanwhile.
    HRESULT GetClassObject(const std::string& fileName, REFCLSID clsid, REFIID iid, void** object)
    {
        std::lock_guard lock(m_mutex);
        CServer& server = m_servers[fileName];
        if (server.handle == nullptr)
            server.handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (server.handle == nullptr)
        {
            m_servers.erase(fileName);
            return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        }
        server.idleSince.reset();
        const auto entry =
            reinterpret_cast<DllGetClassObjectFunction>(dlsym(server.handle, "DllGetClassObject"));
        return entry == nullptr ? HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) : entry(clsid, iid, object);
    }

    void FreeUnused(Clock::duration delay)
    {
        std::lock_guard lock(m_mutex);
        const Clock::time_point now = Clock::now();
        for (auto it = m_servers.begin(); it != m_servers.end();)
        {
            CServer& server = it->second;
            const auto canUnload =
                reinterpret_cast<DllCanUnloadNowFunction>(dlsym(server.handle, "DllCanUnloadNow"));
            if (canUnload == nullptr || canUnload() != S_OK)
                server.idleSince.reset();
            else if (!server.idleSince)
                server.idleSince = now;
            else if (now - *server.idleSince >= delay)
            {
                dlclose(server.handle);
                it = m_servers.erase(it);
                continue;
            }
            ++it;
        }
    }

private:
    struct CServer
    {
        void* handle = nullptr;
        std::optional<Clock::time_point> idleSince; // when a call found it idle first
    };

    std::recursive_mutex m_mutex;
    std::map<std::string, CServer> m_servers;
};

CLoadedServers& LoadedServers()
{
    // One table in each library that holds this layer, gone with that library: the engine library
    // is unloaded when idle, and a table left behind would be lost each time. Its destruction only
    // forgets the servers and unloads none of them: their objects may outlive the library that
    // loaded them, and static destruction.
    static CLoadedServers servers;
    return servers;
}

HRESULT FromRegistryError(LONG error)
{
    return error == ERROR_FILE_NOT_FOUND ? REGDB_E_CLASSNOTREG
                                         : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}
} // namespace

HRESULT CoInitialize(void*)
{
    return S_OK;
}

HRESULT CoInitializeEx(void*, DWORD)
{
    return S_OK;
}

void CoUninitialize() {}

HRESULT GetInprocServerFileName(REFCLSID clsid, std::string& fileName)
{
    fileName.clear();
    CRegistryKey key;
    LONG error = key.Open(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32", KEY_READ);
    // The library's path is stored as the file system's bytes (see FileSystemPathToWide), never
    // through the system code page, which may not hold them.
    std::u16string storedName;
    if (error == ERROR_SUCCESS)
        error = key.QueryWideString("", storedName);
    if (error != ERROR_SUCCESS)
        return FromRegistryError(error);
    fileName = WideToFileSystemPath(storedName);
    return fileName.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    std::string fileName;
    const HRESULT result = GetInprocServerFileName(clsid, fileName);
    if (FAILED(result))
        return result;
    return LoadedServers().GetClassObject(fileName, clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT result =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result))
        return result;
    if (factory == nullptr)
        return E_UNEXPECTED;
    result = factory->CreateInstance(outer, iid, object);
    factory->Release();
    if (FAILED(result))
        *object = nullptr;
    return result;
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid)
{
    if (clsid == nullptr)
        return E_INVALIDARG;
    // A ProgID names one key; a backslash would reach into other keys.
    if (progId.empty() || progId.find('\\') != std::string_view::npos)
        return CO_E_CLASSSTRING;
    CRegistryKey key;
    std::string text;
    if (key.Open(HKEY_CLASSES_ROOT, std::string(progId) + "\\CLSID", KEY_READ) != ERROR_SUCCESS ||
        key.QueryString("", text) != ERROR_SUCCESS || !GuidFromString(text, *clsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid)
{
    return CLSIDFromProgID(WideToMultiByte(progId, CP_ACP), clsid);
}

void CoFreeUnusedLibraries()
{
    CoFreeUnusedLibrariesEx(INFINITE, 0);
}

void CoFreeUnusedLibrariesEx(DWORD unloadDelayMilliseconds, DWORD)
{
    constexpr std::chrono::minutes kDefaultDelay{10};
    LoadedServers().FreeUnused(
        unloadDelayMilliseconds == INFINITE
            ? std::chrono::duration_cast<CLoadedServers::Clock::duration>(kDefaultDelay)
            : std::chrono::milliseconds(unloadDelayMilliseconds));
}
