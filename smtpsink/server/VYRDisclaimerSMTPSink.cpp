// The sink library's COM server: its module object, the class factory of the event sink, and
// the five exports through which installers register, bind, switch and remove it and the SMTP
// service creates sink objects.

#include "platform/com/ClassFactory.h"
#include "platform/com/ComModule.h"
#include "platform/win32/MessageBox.h"
#include "sinksregistrar/include/ReportError.h"
#include "sinksregistrar/include/SinkRegistrarT.h"
#include "smtpsink/SMTPEventSink.h"
#include "smtpsink/SinkRegistrationScripts.h"

#define SINK_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
constexpr UINT kErrorStyle = MB_TOPMOST | MB_ICONERROR;
constexpr char16_t kBindingName[] = u"VYRDisclaimer Devoz";
constexpr char16_t kSinkClass[] = u"VYRDisclaimerSMTPSink.SMTPEventSink";
constexpr LONG kVirtualService = 1;

class CVYRDisclaimerSMTPSinkModule : public CComDllModule
{
public:
    CVYRDisclaimerSMTPSinkModule() : CComDllModule(VYR_THIS_MODULE) {}

    void AddReplacements(CRegistryScriptReplacements& replacements) const override
    {
        CComDllModule::AddReplacements(replacements);
        replacements.Add("APPID", kSinkAppId);
    }

    // The application id, then the class, then the type library; the first failure ends it.
    HRESULT RegisterServer() const
    {
        HRESULT result = UpdateRegistryFromScript(kAppIdScript, true);
        if (SUCCEEDED(result))
            result = UpdateRegistryFromScript(kSMTPEventSinkScript, true);
        if (SUCCEEDED(result))
            result = UpdateTypeLibrary(true);
        return result;
    }

    HRESULT UnregisterServer() const
    {
        HRESULT result = UpdateRegistryFromScript(kSMTPEventSinkScript, false);
        if (SUCCEEDED(result))
            result = UpdateTypeLibrary(false);
        if (SUCCEEDED(result))
            result = UpdateRegistryFromScript(kAppIdScript, false);
        return result;
    }

private:
    HRESULT UpdateTypeLibrary(bool doRegister) const
    {
        return CComDllModule::UpdateTypeLibrary(LIBID_VYRDisclaimerSMTPSinkLib, "1.0",
                                                "VYRDisclaimerSMTPSink 1.0 Type Library",
                                                {{IID_ISMTPEventSink, "ISMTPEventSink"}}, doRegister);
    }
};

CVYRDisclaimerSMTPSinkModule g_module;
CComClassFactoryT<CComObjectT<CSMTPEventSink>> g_sinkFactory;

// Runs a binding action and writes the report after it; a failure is shown in a message box.
// False when the action or the report failed.
template <class TAction> bool BindAndReport(const char* title, TAction action)
{
    try
    {
        action();
        CSinkRegistrar::WriteRegistrarReport(VYR_THIS_MODULE, title);
        return true;
    }
    catch (const CVYRException& exception)
    {
        ReportError(exception, kErrorStyle);
    }
    catch (...)
    {
        MessageBoxA(nullptr, "Fatal error in VYR module !", "VYRDisclaimer Devoz", kErrorStyle);
    }
    return false;
}
} // namespace

SINK_EXPORT HRESULT DllCanUnloadNow()
{
    return g_module.DllCanUnloadNow();
}

SINK_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_SMTPEventSink)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_sinkFactory.QueryInterface(iid, object);
}

SINK_EXPORT HRESULT DllRegisterServer()
{
    const HRESULT result = g_module.RegisterServer();
    const bool bound =
        BindAndReport("VYRDisclaimer Devoz Registration",
                      []
                      {
                          CSinkRegistrar::RegisterSink(CSinkRegistrar::kPostCategorize, kBindingName,
                                                       kSinkClass, u"", -1, kVirtualService);
                      });
    return bound ? result : E_FAIL;
}

SINK_EXPORT HRESULT DllEnableEventSink(BOOL enable)
{
    const bool switched = BindAndReport("VYRDisclaimer Devoz Reconfiguration",
                                        [enable] {
                                            CSinkRegistrar::EnableSink(CSinkRegistrar::kPostCategorize,
                                                                       kBindingName, enable, kVirtualService);
                                        });
    return switched ? S_OK : E_FAIL;
}

SINK_EXPORT HRESULT DllUnregisterServer()
{
    const HRESULT result = g_module.UnregisterServer();
    try
    {
        CSinkRegistrar::UnregisterSink(CSinkRegistrar::kPostCategorize, kBindingName, kVirtualService);
        CSinkRegistrar::WriteRegistrarReport(VYR_THIS_MODULE, "VYRDisclaimer Devoz Unregistration");
    }
    catch (const CVYRException& exception)
    {
        // A binding that stays behind must show in the report too, not only in the box.
        if (exception.GetLine() == CSinkRegistrar::kRemovalFailureLine)
        {
            char text[1024] = {};
            exception.GetErrorMessage(text, sizeof text);
            const std::string title = std::string("VYRDisclaimer Devoz Unregistration\n") + text;
            try
            {
                CSinkRegistrar::WriteRegistrarReport(VYR_THIS_MODULE, title.c_str());
            }
            catch (...)
            {
                // The box below tells the failure that matters.
            }
        }
        ReportError(exception, kErrorStyle);
    }
    catch (...)
    {
        MessageBoxA(nullptr, "Fatal error in VYR module !", "VYRDisclaimer Devoz", kErrorStyle);
    }
    return result;
}
