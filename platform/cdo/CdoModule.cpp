// The library's exports: the class object of the CDO message class, the unload test, and the
// registration of the class in the registry (the SMTP service's install step calls it).

#include "platform/cdo/CdoMessage.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComObject.h"

namespace
{
constexpr const char* kScript = R"(
HKCR
{
    NoRemove CLSID
    {
        ForceRemove {CD000001-8B95-11D1-82DB-00C04FB1625D} = s 'CDO Message'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
    }
}
)";

CComDllModule g_module(VYR_THIS_MODULE);
CComClassFactoryT<CComObjectT<CCdoMessage>> g_factory;
} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_CdoMessage)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return g_module.DllCanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    return g_module.UpdateRegistryFromScript(kScript, true);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    return g_module.UpdateRegistryFromScript(kScript, false);
}
