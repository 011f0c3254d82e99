// Registration of the sink library through its exports, called by the service program as an
// installer would: the COM class, the binding, the switch, the removal and the report after each.

#include "platform/registry/Registry.h"
#include "platform/smtpsvc/BindingDatabase.h"
#include "platform/smtpsvc/SmtpServiceSetup.h"
#include "tests/sink/SinkTestFixture.h"

#include <dlfcn.h>

namespace
{
// These tests drive the service program and the library's exports, then inspect the binding
// database, the classes registry and the report file.
class RegistrationTest : public SinkMachineTest
{
protected:
    static std::vector<CSeoBindingRecord> Bindings()
    {
        CSeoDatabase database;
        EXPECT_EQ(CBindingDatabase::Read(database), S_OK);
        // Unlike the registrar tests, the source may be missing here, so a missing source gives an
        // empty list instead of a crash.
        CSeoSourceRecord* source = database.FindSource(SmtpService::kSourceTypeId, SmtpService::SourceId(1));
        if (source == nullptr)
            return {};
        const auto* bindings = source->FindBindings(SmtpService::kPostCategorizeEventType);
        return bindings ? *bindings : std::vector<CSeoBindingRecord>{};
    }

    // An absent key or value gives "<missing>", so a failed lookup shows as a readable mismatch.
    // An empty name reads the key's default value.
    static std::string ClassValue(const std::string& subKey, const std::string& name = "")
    {
        CRegistryKey key;
        std::string value;
        if (key.Open(HKEY_CLASSES_ROOT, subKey) != ERROR_SUCCESS ||
            key.QueryString(name, value) != ERROR_SUCCESS)
            return "<missing>";
        return value;
    }

    std::string Report() const { return ReadText(ReportPath()); }

    // Calls an export of the sink library without arguments in this process.
    HRESULT CallExport(const char* name) const
    {
        // The library is loaded into the test process so the export runs here, not in the service
        // program. A missing export gives E_NOTIMPL.
        void* library = dlopen(SinkPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(library, nullptr) << dlerror();
        if (library == nullptr)
            return E_FAIL;
        const auto function = reinterpret_cast<HRESULT (*)()>(dlsym(library, name));
        const HRESULT result = function != nullptr ? function() : E_NOTIMPL;
        dlclose(library);
        return result;
    }
};

// This is the sink class's key, under which the COM registration is checked.
const std::string kClassKey = "CLSID\\{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}";
} // namespace

TEST_F(RegistrationTest, RegisteringTwiceKeepsOneBindingAndWritesTheReportAgain)
{
    InstallServiceWithSink();
    // The report is removed first, so finding it below proves that the second regsvr wrote it
    // again.
    std::filesystem::remove(ReportPath());
    const ProcessResult again = Service("regsvr " + SinkPath().string());
    EXPECT_EQ(again.exitCode, 0) << again.err;

    const auto bindings = Bindings();
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].displayName, u"VYRDisclaimer Devoz");
    EXPECT_EQ(bindings[0].sinkClass, u"VYRDisclaimerSMTPSink.SMTPEventSink");
    EXPECT_TRUE(bindings[0].enabled);
    ASSERT_NE(bindings[0].FindProperty(u"Priority"), nullptr);
    EXPECT_EQ(std::get<LONG>(bindings[0].FindProperty(u"Priority")->value), 24575);
    EXPECT_EQ(bindings[0].FindProperty(u"Rule"), nullptr);

    // rfind from position 0 checks that the report starts with the registration title, followed
    // straight by the source-type block.
    EXPECT_EQ(Report().rfind("VYRDisclaimer Devoz Registration\n -------------\n| Source Type |\n", 0), 0u);
    // The binding's name appears once, so the second registration added no binding.
    EXPECT_EQ(CountOccurrences(Report(), "Name: VYRDisclaimer Devoz\n"), 1u);

    EXPECT_EQ(ClassValue(kClassKey), "SMTPEventSink Class");
    EXPECT_EQ(ClassValue(kClassKey + "\\InprocServer32"), SinkPath().string());
    EXPECT_EQ(ClassValue(kClassKey + "\\InprocServer32", "ThreadingModel"), "Free");
    EXPECT_EQ(ClassValue(kClassKey + "\\ProgID"), "VYRDisclaimerSMTPSink.SMTPEventSink.1");
    EXPECT_EQ(ClassValue(kClassKey + "\\VersionIndependentProgID"), "VYRDisclaimerSMTPSink.SMTPEventSink");
    EXPECT_EQ(ClassValue(kClassKey + "\\TypeLib"), "{2E4D3125-6E70-4A32-BAB0-2C05B8B64CED}");
    EXPECT_EQ(ClassValue(kClassKey, "AppID"), "{0B53BDD0-6B10-4D33-950C-61E4F1B316D7}");
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, kClassKey + "\\Programmable"));
    EXPECT_EQ(ClassValue("VYRDisclaimerSMTPSink.SMTPEventSink\\CurVer"),
              "VYRDisclaimerSMTPSink.SMTPEventSink.1");
    EXPECT_EQ(ClassValue("VYRDisclaimerSMTPSink.SMTPEventSink.1\\CLSID"),
              "{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}");
    EXPECT_EQ(ClassValue("AppID\\{0B53BDD0-6B10-4D33-950C-61E4F1B316D7}"), "VYRDisclaimerSMTPSink");
    EXPECT_EQ(ClassValue("AppID\\VYRDisclaimerSMTPSink.so", "AppID"),
              "{0B53BDD0-6B10-4D33-950C-61E4F1B316D7}");
    EXPECT_EQ(ClassValue("TypeLib\\{2E4D3125-6E70-4A32-BAB0-2C05B8B64CED}\\1.0"),
              "VYRDisclaimerSMTPSink 1.0 Type Library");
}

TEST_F(RegistrationTest, DisableAndEnableSwitchTheBinding)
{
    InstallServiceWithSink();
    // Disable runs before enable, so each step changes the stored state. Each switch rewrites the
    // report with the Reconfiguration title.
    for (const auto& [command, enabled] : {std::pair{"disable", false}, std::pair{"enable", true}})
    {
        SCOPED_TRACE(command);
        const ProcessResult result = Service(std::string(command) + " " + SinkPath().string());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        ASSERT_EQ(Bindings().size(), 1u);
        EXPECT_EQ(Bindings()[0].enabled, enabled);
        EXPECT_EQ(Report().rfind("VYRDisclaimer Devoz Reconfiguration\n", 0), 0u);
        EXPECT_NE(Report().find(std::string(36, ' ') + "Enabled: " + (enabled ? "-1" : "0") + "\n"),
                  std::string::npos);
    }
}

TEST_F(RegistrationTest, SwitchingAMissingBindingFailsWithoutReport)
{
    // The service is installed but the sink was never registered, so there is no binding to
    // switch. The command exits with 75, prints the message and writes no report.
    InstallEngine();
    ASSERT_EQ(Service("install").exitCode, 0);
    const ProcessResult result = Service("disable " + SinkPath().string());
    EXPECT_EQ(result.exitCode, 75);
    EXPECT_NE(
        result.err.find("Error: Failed to enable/disable VYRDisclaimer Devoz event sink. Sink not found."),
        std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(ReportPath()));
}

TEST_F(RegistrationTest, UnregisteringRemovesClassAndBinding)
{
    InstallServiceWithSink();
    const ProcessResult result = Service("unregsvr " + SinkPath().string());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(Bindings().empty());
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "VYRDisclaimerSMTPSink.SMTPEventSink"));
    // Unregistration removes only the sink's own keys; the CLSID parent stays.
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_EQ(Report().rfind("VYRDisclaimer Devoz Unregistration\n", 0), 0u);
    // The report written after the removal lists no binding block.
    EXPECT_EQ(Report().find("| Binding |"), std::string::npos);
}

TEST_F(RegistrationTest, WithoutTheServiceTheExportsStillRegisterAndUnregisterTheClass)
{
    // The exports called straight, as an installer that does not ask for the service first would:
    // the service program refuses to register without it.
    const std::string missing = "Failed to create CEventUtil object. Make sure that SMTP service is properly "
                                "installed on this computer.";
    testing::internal::CaptureStderr();
    // Registration of the class is written before the binding attempt fails, so the key exists
    // while the call returns E_FAIL and writes no report.
    EXPECT_EQ(CallExport("DllRegisterServer"), E_FAIL); // after the box
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(missing), std::string::npos) << err;
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(std::filesystem::exists(ReportPath()));

    testing::internal::CaptureStderr();
    // The same missing-service message is printed, yet the call returns S_OK because the class was
    // removed.
    EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK); // the unregistration of the class succeeded
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(missing), std::string::npos) << err;
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, kClassKey));
}

TEST_F(RegistrationTest, ABindingThatCannotBeRemovedShowsInBoxAndReport)
{
    InstallServiceWithSink();
    // The database cannot be locked for a change, so the removal fails; reading still works.
    std::filesystem::remove(CBindingDatabase::FilePath() + ".lock");
    std::filesystem::create_directory(CBindingDatabase::FilePath() + ".lock");
    const ProcessResult result = Service("unregsvr " + SinkPath().string());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("Failed to remove the VYRDisclaimer Devoz event sink."), std::string::npos)
        << result.err;
    EXPECT_EQ(Report().rfind("VYRDisclaimer Devoz Unregistration\n", 0), 0u);
    EXPECT_NE(Report().find("Failed to remove the VYRDisclaimer Devoz event sink."), std::string::npos);
    EXPECT_NE(Report().find("Name: VYRDisclaimer Devoz\n"), std::string::npos); // still there
    EXPECT_EQ(Bindings().size(), 1u);
}
