#pragma once
// Creating COM objects of in-process servers. A class is found through the registry:
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 names the library, which is loaded with dlopen
// (RTLD_LOCAL, so it keeps its own process-wide objects) and asked through its export
// DllGetClassObject. A loaded server stays loaded until CoFreeUnusedLibraries has found it idle
// (DllCanUnloadNow answering S_OK, no class object asked for) across two calls some time apart.

#include "platform/com/ComBase.h"

#include <string>
#include <string_view>

// Class contexts: accepted and ignored, every server here is in-process.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Balanced no-ops: there are no apartments here. Both answer S_OK.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

// The file name of the library registered as the class's in-process server
// (HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32), for a caller that needs more of that library
// than its class objects. REGDB_E_CLASSNOTREG when none is registered; fileName is empty on failure.
HRESULT GetInprocServerFileName(REFCLSID clsid, std::string& fileName);

// The class factory (or another interface of it) of a registered class. REGDB_E_CLASSNOTREG
// when the class or its InprocServer32 is not registered; the library's load failure as
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), a library without DllGetClassObject as
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND); otherwise the answer of DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);

// Creates an object of a registered class through its class factory and asks it for iid.
// *object is nullptr on every failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// The class id registered for a ProgID (HKEY_CLASSES_ROOT\<ProgID>\CLSID).
// CO_E_CLASSSTRING when the ProgID is not registered or its class id does not parse.
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);
HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid);

// Unloads the servers loaded by CoCreateInstance that were idle since an earlier call at least
// the delay ago: a server's DllCanUnloadNow answers S_OK as soon as its last object's count drops,
// while that object's destructor or its class factory's Release still runs in the library, so a
// server is only marked idle on the first call and unloaded on a later one.
// CoFreeUnusedLibraries waits the default delay of ten minutes, as does INFINITE.
void CoFreeUnusedLibraries();
void CoFreeUnusedLibrariesEx(DWORD unloadDelayMilliseconds, DWORD reserved);
