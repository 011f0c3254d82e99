// A small in-process COM server, loaded by the tests through the registry as the SMTP service
// loads the sink.

#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/com/ComObject.h"
#include "tests/platform_core/TestCalculator.h"

#include <string>

namespace
{
// Exposes ITestCalculator and IComErrorSource; through IComErrorSource a caller reads the
// description of the last failing Add on its own thread.
class CTestCalculator : public ITestCalculator, public IComErrorSource, public CComObjectRootBase
{
public:
    HRESULT InternalQueryInterface(REFIID iid, void** object)
    {
        // IUnknown is answered with the ITestCalculator base, so both requests return the same
        // pointer.
        if (iid == IID_IUnknown || iid == IID_ITestCalculator)
            *object = static_cast<ITestCalculator*>(this);
        else if (iid == IID_IComErrorSource)
            *object = static_cast<IComErrorSource*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }

    HRESULT Add(LONG first, LONG second, LONG* sum) override
    {
        if (sum == nullptr)
        {
            // The description is stored before returning, so GetErrorDescription can report it.
            t_lastError = u"sum is missing";
            return E_INVALIDARG;
        }
        // Cleared on success, so a later GetErrorDescription does not report an earlier failure.
        t_lastError.clear();
        *sum = first + second;
        return S_OK;
    }

    HRESULT GetErrorDescription(BSTR* description) override
    {
        *description = t_lastError.empty() ? nullptr : SysAllocString(t_lastError);
        return *description == nullptr ? S_FALSE : S_OK;
    }

private:
    // Static and thread_local, so it is shared by all calculator objects on one thread and
    // separate between threads.
    static thread_local std::u16string t_lastError;
};

thread_local std::u16string CTestCalculator::t_lastError;

// The CLSID in this script must match CLSID_TestCalculator, since DllGetClassObject serves only
// that class.
constexpr const char* kScript = R"(
HKCR
{
    VYRTest.Calculator = s 'Test Calculator'
    {
        CLSID = s '{6A0C3E5B-2F1D-4C7A-9B8E-1D2C3B4A5F60}'
    }
    NoRemove CLSID
    {
        ForceRemove {6A0C3E5B-2F1D-4C7A-9B8E-1D2C3B4A5F60} = s 'Test Calculator'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Free'
            }
        }
    }
}
)";

constexpr const char* kTypeLibraryHelp = "VYRTest 1.0 Type Library";
const std::vector<CComDllModule::TypeLibraryInterface> kInterfaces = {
    {IID_ITestCalculator, "ITestCalculator"}};

CComDllModule g_module(VYR_THIS_MODULE);
CComClassFactoryT<CComObjectT<CTestCalculator>> g_factory;
} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            void** object)
{
    // The out pointer is set to null before the class check, so a caller sees null on any later
    // failure.
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_TestCalculator)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return g_module.DllCanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    // The registry script is applied first; the type library is only touched when that succeeded,
    // and otherwise the script's failure is returned.
    const HRESULT result = g_module.UpdateRegistryFromScript(kScript, true);
    return FAILED(result) ? result
                          : g_module.UpdateTypeLibrary(LIBID_TestCalculatorLib, "1.0", kTypeLibraryHelp,
                                                       kInterfaces, true);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    // Unregistering follows the same order with false, stopping at the first failure.
    const HRESULT result = g_module.UpdateRegistryFromScript(kScript, false);
    return FAILED(result) ? result
                          : g_module.UpdateTypeLibrary(LIBID_TestCalculatorLib, "1.0", kTypeLibraryHelp,
                                                       kInterfaces, false);
}
