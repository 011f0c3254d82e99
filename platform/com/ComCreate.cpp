#include "platform/com/ComCreate.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/ComGuid.h"
#include "platform/registry/Registry.h"
#include "platform/win32/CodePage.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>

namespace
{
// The in-process servers loaded so far, one loader reference each, by file name.
class CLoadedServers
{
public:
    // Asks the server's DllGetClassObject, loading the library on first use. The answer is taken
    // under the lock: the class object it hands out locks the server's module, so
    // CoFreeUnusedLibraries on another thread cannot unload the library between the load and that
    // lock. The lock is re-entrant for a server that creates objects of another one meanwhile.
    HRESULT GetClassObject(const std::string& fileName, REFCLSID clsid, REFIID iid, void** object)
    {
        std::lock_guard lock(m_mutex);
        void*& handle = m_handles[fileName];
        if (handle == nullptr)
            handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            m_handles.erase(fileName);
            return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        }
        const auto entry = reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
        return entry == nullptr ? HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) : entry(clsid, iid, object);
    }

    void FreeUnused()
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_handles.begin(); it != m_handles.end();)
        {
            const auto canUnload =
                reinterpret_cast<DllCanUnloadNowFunction>(dlsym(it->second, "DllCanUnloadNow"));
            if (canUnload != nullptr && canUnload() == S_OK)
            {
                dlclose(it->second);
                it = m_handles.erase(it);
            }
            else
                ++it;
        }
    }

private:
    std::recursive_mutex m_mutex;
    std::map<std::string, void*> m_handles;
};

CLoadedServers& LoadedServers()
{
    // Never destroyed: a server must not be unloaded behind objects that outlive static
    // destruction.
    static auto* servers = new CLoadedServers();
    return *servers;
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

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    CRegistryKey key;
    LONG error = key.Open(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32", KEY_READ);
    std::string fileName;
    if (error == ERROR_SUCCESS)
        error = key.QueryString("", fileName);
    if (error != ERROR_SUCCESS)
        return FromRegistryError(error);
    if (fileName.empty())
        return REGDB_E_CLASSNOTREG;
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
    LoadedServers().FreeUnused();
}
