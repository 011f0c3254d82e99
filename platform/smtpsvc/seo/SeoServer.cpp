// VYRSeo.so: the in-process server of the event-binding database's two creatable classes, the
// event utility and the event manager. `vyr-smtpsvc install` registers it; without that
// registration the SMTP service counts as missing.

#include "platform/com/ClassFactory.h"
#include "platform/com/ComModule.h"
#include "platform/smtpsvc/seo/SeoObjects.h"

// Default visibility keeps the entry points below visible to callers that look them up in the
// shared object, even when other symbols are hidden.
#define SEO_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// Adapters that give the class factories a static CreateInstance, forwarding to the creators in
// SeoObjects.
struct EventUtilClass
{
    static HRESULT CreateInstance(REFIID iid, void** object) { return CreateSeoEventUtil(iid, object); }
};
struct EventManagerClass
{
    static HRESULT CreateInstance(REFIID iid, void** object) { return CreateSeoEventManager(iid, object); }
};

// %MODULE% is replaced with the module's path. ForceRemove clears each class key before writing
// it, and NoRemove keeps CLSID itself on unregistration.
constexpr const char* kScript = R"(
HKCR
{
    NoRemove CLSID
    {
        ForceRemove {A1E041D0-CD73-11D0-A9F8-00AA00685C74} = s 'SEO Event Utility'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
        ForceRemove {35172920-A700-11D0-A9EA-00AA00685C74} = s 'SEO Event Manager'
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
CComClassFactoryT<EventUtilClass> g_eventUtilFactory;
CComClassFactoryT<EventManagerClass> g_eventManagerFactory;
} // namespace

// Hands out one of the two static factories by class id; any other id gives
// CLASS_E_CLASSNOTAVAILABLE with *object null.
SEO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (clsid == CLSID_CEventUtil)
        return g_eventUtilFactory.QueryInterface(iid, object);
    if (clsid == CLSID_CEventManager)
        return g_eventManagerFactory.QueryInterface(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

SEO_EXPORT HRESULT DllCanUnloadNow()
{
    return g_module.DllCanUnloadNow();
}

SEO_EXPORT HRESULT DllRegisterServer()
{
    // The same script serves both ways: true registers and false unregisters.
    return g_module.UpdateRegistryFromScript(kScript, true);
}

SEO_EXPORT HRESULT DllUnregisterServer()
{
    return g_module.UpdateRegistryFromScript(kScript, false);
}
