#pragma once
// The module object of an in-process server: the lock count that tells whether the library may
// be unloaded (live objects and class-factory locks), and the registration of its classes with
// registry scripts. Each server library has one global instance; the static library that holds
// this class is compiled into each library separately, so "current" is that library's module.

#include "platform/com/ComBase.h"
#include "platform/com/RegistryScript.h"
#include "platform/win32/ModuleFile.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

class CComDllModule
{
public:
    // module: VYR_THIS_MODULE of the server library; its file name is the replacement MODULE.
    explicit CComDllModule(HMODULE module);
    virtual ~CComDllModule();
    CComDllModule(const CComDllModule&) = delete;
    CComDllModule& operator=(const CComDllModule&) = delete;

    LONG Lock();
    LONG Unlock();
    LONG GetLockCount() const;
    // S_OK when nothing holds the module, else S_FALSE.
    HRESULT DllCanUnloadNow() const;

    HMODULE Module() const { return m_module; }

    // The replacements of the registry scripts: MODULE, the library's full path. A server adds its
    // own (such as APPID) by overriding and calling this first.
    virtual void AddReplacements(CRegistryScriptReplacements& replacements) const;
    // Registers (or unregisters) a registry script with the module's replacements.
    HRESULT UpdateRegistryFromScript(std::string_view script, bool doRegister) const;

    // Registers (or unregisters) the server's type library where COM looks for it:
    // HKCR\TypeLib\{libid}\<version> (default value: the help string; "0\linux": the library;
    // FLAGS; HELPDIR: its folder) and, for each of its interfaces, HKCR\Interface\{iid} with the
    // interface's name and the library id.
    struct TypeLibraryInterface
    {
        IID iid;
        std::string name;
    };
    HRESULT UpdateTypeLibrary(const GUID& libid, std::string_view version, std::string_view helpString,
                              const std::vector<TypeLibraryInterface>& interfaces, bool doRegister) const;

    // The module object of the library that calls it; nullptr before it is built and after it is
    // destroyed. The lock functions do nothing without one.
    static CComDllModule* Current();
    static void LockCurrent();
    static void UnlockCurrent();

private:
    HMODULE m_module;
    std::atomic<LONG> m_lockCount{0};
};
