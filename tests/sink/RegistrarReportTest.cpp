// The binding registrar and the binding report, compiled into the test as into the sink library
// and the report tool, over the event-binding database served by VYRSeo.so.

#include "platform/com/ComGuid.h"
#include "platform/smtpsvc/BindingDatabase.h"
#include "platform/smtpsvc/SmtpServiceSetup.h"
#include "sinksregistrar/include/SinkRegistrarT.h"
#include "tests/sink/SinkTestFixture.h"

#include <dlfcn.h>

namespace
{
// Registrar tests run against the binding database of SMTP service instance 1. The helpers read
// and edit that database directly, so the checks see what the registrar stored rather than what it
// reports.
class RegistrarTest : public SinkMachineTest
{
protected:
    // The database's classes registered, as `vyr-smtpsvc install` does; the database itself
    // is filled by each test.
    void RegisterDatabaseClasses()
    {
        // Only DllRegisterServer is called, and the handle is closed straight after it. An ASSERT
        // here ends only this helper, not the calling test, so a failed load shows up again in the
        // checks that follow.
        void* seo = dlopen(BuiltFiles::kSeo, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(seo, nullptr);
        const auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(seo, "DllRegisterServer"));
        ASSERT_EQ(registerServer(), S_OK);
        dlclose(seo);
    }
    void InstallDatabase()
    {
        // Registering the classes comes first, so the registrar can create its objects. Instance 1
        // is then installed, and it is the only instance the tests address; instance 2 is reported
        // as absent.
        RegisterDatabaseClasses();
        ASSERT_EQ(SmtpService::InstallIntoDatabase(1), S_OK);
    }

    // Each call reads a fresh copy of the database, so the result is what is stored after the
    // registrar's last change. FindSource is dereferenced without a check, so InstallDatabase must
    // have run first. A missing event-type list gives an empty vector.
    static std::vector<CSeoBindingRecord> Bindings()
    {
        CSeoDatabase database;
        EXPECT_EQ(CBindingDatabase::Read(database), S_OK);
        const auto* bindings = database.FindSource(SmtpService::kSourceTypeId, SmtpService::SourceId(1))
                                   ->FindBindings(SmtpService::kPostCategorizeEventType);
        return bindings ? *bindings : std::vector<CSeoBindingRecord>{};
    }

    // Adds a binding straight to the database (as another installer might have).
    static void AddBinding(const std::u16string& id, const std::u16string& name, bool enabled = true,
                           std::vector<CSeoProperty> properties = {})
    {
        // FindBindings is passed true because its result is pushed onto without a check, so the
        // list must come back even when absent. The sink class Other.Sink differs from the
        // registrar's, so a test can tell which record survived. Setting changed tells Modify the
        // database was altered.
        ASSERT_EQ(CBindingDatabase::Modify(
                      [&](CSeoDatabase& database, bool& changed)
                      {
                          database.FindSource(SmtpService::kSourceTypeId, SmtpService::SourceId(1))
                              ->FindBindings(SmtpService::kPostCategorizeEventType, true)
                              ->push_back({id, name, u"Other.Sink", enabled, properties});
                          changed = true;
                          return S_OK;
                      }),
                  S_OK);
    }

    // Every registrar call in these tests uses the post-categorize event, the same event type that
    // Bindings reads back.
    static constexpr int kEvent = CSinkRegistrar::kPostCategorize;
};
} // namespace

// Registering under an existing display name leaves the stored record untouched, and its sink
// class stays Other.Sink. The comparison is case-sensitive, so "devoz" adds a second binding.
TEST_F(RegistrarTest, AnExistingDisplayNameIsNeverAddedTwiceNorUpdated)
{
    InstallDatabase();
    AddBinding(u"{00000000-0000-0000-0000-000000000001}", u"Devoz");
    // The arguments are the event, display name, sink class, rule, priority and service instance,
    // as the following tests bear out.
    CSinkRegistrar::RegisterSink(kEvent, u"Devoz", u"My.Sink", u"", -1, 1);
    ASSERT_EQ(Bindings().size(), 1u);
    EXPECT_EQ(Bindings()[0].sinkClass, u"Other.Sink");
    // Letter case counts: this is another name.
    CSinkRegistrar::RegisterSink(kEvent, u"devoz", u"My.Sink", u"", -1, 1);
    EXPECT_EQ(Bindings().size(), 2u);
}

TEST_F(RegistrarTest, PriorityAndRuleAreStoredAsGiven)
{
    InstallDatabase();
    // A priority of -1 is stored as 24575, and an empty rule stores no Rule property at all,
    // rather than an empty one.
    CSinkRegistrar::RegisterSink(kEvent, u"Default", u"My.Sink", u"", -1, 1);
    CSinkRegistrar::RegisterSink(kEvent, u"Given", u"My.Sink", u"mail from=*@example.com", 100, 1);
    const auto bindings = Bindings();
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(std::get<LONG>(bindings[0].FindProperty(u"Priority")->value), 24575);
    EXPECT_EQ(bindings[0].FindProperty(u"Rule"), nullptr);
    EXPECT_EQ(std::get<LONG>(bindings[1].FindProperty(u"Priority")->value), 100);
    EXPECT_EQ(std::get<std::u16string>(bindings[1].FindProperty(u"Rule")->value), u"mail from=*@example.com");
    // The registrar makes each binding's id itself: the id parses as a GUID and differs between
    // the two bindings.
    GUID id{};
    EXPECT_TRUE(GuidFromString(bindings[0].id, id));
    EXPECT_NE(bindings[0].id, bindings[1].id);
}

TEST_F(RegistrarTest, TwoBindingsOfOneNameAreBothRemovedButOnlyTheFirstIsSwitched)
{
    InstallDatabase();
    AddBinding(u"{00000000-0000-0000-0000-000000000001}", u"Twice");
    AddBinding(u"{00000000-0000-0000-0000-000000000002}", u"Twice");
    AddBinding(u"{00000000-0000-0000-0000-000000000003}", u"Other");
    // EnableSink switches only the first binding with the matching name. UnregisterSink below
    // removes every one of them and leaves the others in place.
    CSinkRegistrar::EnableSink(kEvent, u"Twice", FALSE, 1);
    auto bindings = Bindings();
    EXPECT_FALSE(bindings[0].enabled);
    EXPECT_TRUE(bindings[1].enabled);
    CSinkRegistrar::UnregisterSink(kEvent, u"Twice", 1);
    bindings = Bindings();
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].displayName, u"Other");
    CSinkRegistrar::UnregisterSink(kEvent, u"Missing", 1); // nothing to do, no failure
}

// Each case expects either an OLE exception carrying REGDB_E_CLASSNOTREG or a text exception
// without a code. Both carry the message and the source position recorded in SinkRegistrarT.h, so
// moving that throw changes these expectations.
TEST_F(RegistrarTest, FailuresBecomeExceptionsOfTheFamily)
{
    struct Case
    {
        std::function<void()> action;
        std::string message;
        int line;
        bool withCode;
    };
    const std::string utilMissing =
        "Failed to create CEventUtil object. Make sure that SMTP service is properly "
        "installed on this computer.";
    // Before the database classes are registered, the registrar cannot create its helper object.
    // Registering and unregistering then fail with the same message at the same place.
    const Case beforeInstall[] = {
        {[] { CSinkRegistrar::RegisterSink(kEvent, u"X", u"Y", u"", -1, 1); }, utilMissing, 143, true},
        {[] { CSinkRegistrar::UnregisterSink(kEvent, u"X", 1); }, utilMissing, 143, true},
    };
    // Instance 0 is refused outright. Enabling a name that has no binding fails. Instance 2 has no
    // source, because only instance 1 was installed.
    const Case afterInstall[] = {
        {[] { CSinkRegistrar::RegisterSink(kEvent, u"X", u"Y", u"", -1, 0); },
         "Invalid SMTP service instance: 0.", 136, false},
        {[] { CSinkRegistrar::EnableSink(kEvent, u"X", TRUE, 1); },
         "Failed to enable/disable X event sink. Sink not found.", 518, false},
        {[] { CSinkRegistrar::EnableSink(kEvent, u"X", TRUE, 2); },
         "SMTP Virtual Service # 2 Source not present...exiting.", 158, false},
    };
    // withCode says which of the two handlers a case must reach; reaching the other one fails the
    // check on withCode.
    const auto check = [](const Case& test)
    {
        SCOPED_TRACE(test.message);
        try
        {
            test.action();
            ADD_FAILURE() << "no exception";
        }
        catch (const COLEExceptionT<CVYRException>& exception)
        {
            EXPECT_TRUE(test.withCode);
            EXPECT_EQ(exception.GetMessage(), test.message);
            EXPECT_EQ(exception.GetErrorCode(), static_cast<DWORD>(REGDB_E_CLASSNOTREG));
            EXPECT_EQ(exception.GetLine(), test.line);
            EXPECT_EQ(exception.GetFileName(), "SinkRegistrarT.h");
        }
        catch (const CTextExceptionT<CVYRException>& exception)
        {
            EXPECT_FALSE(test.withCode);
            EXPECT_EQ(exception.GetMessage(), test.message);
            EXPECT_EQ(exception.GetLine(), test.line);
        }
    };
    for (const Case& test : beforeInstall)
        check(test);
    InstallDatabase();
    for (const Case& test : afterInstall)
        check(test);
    // An index with no event type gives an empty string rather than an exception.
    EXPECT_EQ(CSinkRegistrar::GetEventTypeGuid(16), u"");
    EXPECT_EQ(CSinkRegistrar::GetEventTypeGuid(4), u"{76719654-05A6-11d2-9dfd-00C04FA322BA}");
}

namespace
{
// The report tests build a small database of their own instead of installing, so the whole report
// can be compared byte for byte.
class ReportTest : public RegistrarTest
{
protected:
    // One source type with two event types and one source, nothing else.
    void SmallDatabase()
    {
        // The classes are registered but nothing is installed, so this source type is all the
        // report can list.
        RegisterDatabaseClasses();
        ASSERT_EQ(CBindingDatabase::Modify(
                      [](CSeoDatabase& database, bool& changed)
                      {
                          database.sourceTypes.push_back(
                              {u"{11111111-1111-1111-1111-111111111111}",
                               u"Type",
                               {{u"{22222222-2222-2222-2222-222222222222}", u"First"},
                                {u"{33333333-3333-3333-3333-333333333333}", u"Second"}},
                               {{u"{44444444-4444-4444-4444-444444444444}", u"Source", {}}}});
                          changed = true;
                          return S_OK;
                      }),
                  S_OK);
    }
    // The binding goes into the first source of the first source type without any checks, so
    // SmallDatabase must have run first.
    static void AddSmallBinding(const std::u16string& eventType, CSeoBindingRecord binding)
    {
        ASSERT_EQ(
            CBindingDatabase::Modify(
                [&](CSeoDatabase& database, bool& changed)
                {
                    database.sourceTypes[0].sources[0].FindBindings(eventType, true)->push_back(binding);
                    changed = true;
                    return S_OK;
                }),
            S_OK);
    }
    // Each WriteReport replaces this file: the exact comparisons below see only the latest report.
    std::filesystem::path Path() const { return m_base / "report.log"; }
};

// The source type's block is indented by a space. Its event types and its source follow at three
// tabs, each event type in its own block before the source.
const std::string kSmallReport = " -------------\n"
                                 "| Source Type |\n"
                                 " -------------\n"
                                 " Name: Type\n"
                                 "   ID: {11111111-1111-1111-1111-111111111111}\n"
                                 "\t\t\t-------------\n"
                                 "\t\t\t| Event Type |\n"
                                 "\t\t\t-------------\n"
                                 "\t\t\tName: First\n"
                                 "\t\t\tID: {22222222-2222-2222-2222-222222222222}\n"
                                 "\t\t\t-------------\n"
                                 "\t\t\t| Event Type |\n"
                                 "\t\t\t-------------\n"
                                 "\t\t\tName: Second\n"
                                 "\t\t\tID: {33333333-3333-3333-3333-333333333333}\n"
                                 "\t\t\t---------\n"
                                 "\t\t\t| Source |\n"
                                 "\t\t\t---------\n"
                                 "\t\t\tName: Source\n"
                                 "\t\t\tID: {44444444-4444-4444-4444-444444444444}\n";
} // namespace

TEST_F(ReportTest, ExactLayoutOfTypesAndSource)
{
    SmallDatabase();
    EXPECT_TRUE(CSinkRegistrar::WriteReport(Path().string(), "Title"));
    EXPECT_EQ(ReadText(Path()), "Title\n" + kSmallReport);
    // A title that ends with a line end is followed by an empty line; no title, no line.
    EXPECT_TRUE(CSinkRegistrar::WriteReport(Path().string(), "Title\n"));
    EXPECT_EQ(ReadText(Path()), "Title\n\n" + kSmallReport);
    EXPECT_TRUE(CSinkRegistrar::WriteReport(Path().string(), nullptr));
    EXPECT_EQ(ReadText(Path()), kSmallReport);
}

TEST_F(ReportTest, ExactLayoutOfBindings)
{
    SmallDatabase();
    AddSmallBinding(u"{33333333-3333-3333-3333-333333333333}",
                    {u"{55555555-5555-5555-5555-555555555555}", u"Without priority", u"A.Sink", false, {}});
    AddSmallBinding(u"{33333333-3333-3333-3333-333333333333}", {u"{66666666-6666-6666-6666-666666666666}",
                                                                u"With priority",
                                                                u"B.Sink",
                                                                true,
                                                                {{u"Priority", LONG(-5)}}});
    EXPECT_TRUE(CSinkRegistrar::WriteReport(Path().string(), "T"));
    // Binding blocks come after all the source-type output and are indented with spaces, not tabs.
    // Each block names its event type by display name, here Second. A binding without a Priority
    // property prints 0, and enabled prints -1 while disabled prints 0.
    const std::string pad(36, ' ');
    const std::string bindingHead = std::string(24, ' ') + "---------\n" + std::string(23, ' ') +
                                    "| Binding |\n" + std::string(24, ' ') + "---------\n";
    EXPECT_EQ(ReadText(Path()), "T\n" + kSmallReport + bindingHead + pad + "Event: Second\n" + pad +
                                    "ID: {55555555-5555-5555-5555-555555555555}\n" + pad +
                                    "Name: Without priority\n" + pad + "SinkClass: A.Sink\n" + pad +
                                    "Priority: 0\n" + pad + "Enabled: 0\n" + bindingHead + pad +
                                    "Event: Second\n" + pad + "ID: {66666666-6666-6666-6666-666666666666}\n" +
                                    pad + "Name: With priority\n" + pad + "SinkClass: B.Sink\n" + pad +
                                    "Priority: -5\n" + pad + "Enabled: -1\n");
}

TEST_F(ReportTest, FailuresKeepWhatWasWritten)
{
    // No database service: only the title, and the failure.
    try
    {
        // The classes are not registered yet, so the title is already written when opening the
        // database fails.
        CSinkRegistrar::WriteReport(Path().string(), "Title");
        ADD_FAILURE() << "no exception";
    }
    catch (const COLEExceptionT<CVYRException>& exception)
    {
        EXPECT_EQ(exception.GetMessage(),
                  "Failed to create CEventManager object. Make sure that SMTP service is "
                  "properly installed on this computer.");
        EXPECT_EQ(exception.GetLine(), 368);
    }
    EXPECT_EQ(ReadText(Path()), "Title\n");

    // A priority that does not convert: the blocks before it stay.
    SmallDatabase();
    // The priority is a string that does not convert. The report stops with a text exception
    // before that binding's header: the output ends exactly with kSmallReport and has no binding
    // block.
    AddSmallBinding(
        u"{22222222-2222-2222-2222-222222222222}",
        {u"{55555555-5555-5555-5555-555555555555}", u"Bad", u"A.Sink", true, {{u"Priority", u"high"}}});
    try
    {
        CSinkRegistrar::WriteReport(Path().string(), "Title");
        ADD_FAILURE() << "no exception";
    }
    catch (const CTextExceptionT<CVYRException>& exception)
    {
        EXPECT_EQ(exception.GetLine(), 450);
    }
    EXPECT_EQ(ReadText(Path()), "Title\n" + kSmallReport);

    // A file that does not open: nothing, and no failure.
    std::filesystem::create_directory(m_base / "folder");
    // A path naming a folder cannot be opened as a file, so WriteReport returns false instead of
    // throwing.
    EXPECT_FALSE(CSinkRegistrar::WriteReport((m_base / "folder").string(), "Title"));
}
