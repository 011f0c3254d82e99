// The event sink as the SMTP service uses it: a copy of the sink library in a product folder of
// the test's own, its class object, and messages of the service's stand-in.

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtrT.h"
#include "platform/smtpsvc/Categorizer.h"
#include "platform/smtpsvc/LongRunningService.h"
#include "platform/smtpsvc/TransportEvents.h"
#include "smtpsink/VYRDisclaimerSMTPSinkIds.h"
#include "tests/sink/SinkTestFixture.h"

#include <dlfcn.h>
#include <regex>
#include <thread>

namespace
{
// Used as both the property id and the expected value; IsMarked requires both.
constexpr DWORD kMarker = 0xB7C8;
// The text the test engine appends to a message's content on every processing.
const std::string kMark = "[processed by the test engine]";

// Loads the product folder's copy of the sink with dlopen, gets its class factory through
// DllGetClassObject, and feeds it messages built by CCategorizer, as the service would.
class SinkHandlerTest : public SinkMachineTest
{
protected:
    // The library is closed before the base class deletes the folder, and the handle is reset, so
    // tests that call TearDown and SetUp in a loop load the fresh copy.
    void TearDown() override
    {
        if (m_library != nullptr)
            dlclose(m_library);
        m_library = nullptr;
        SinkMachineTest::TearDown();
    }

    void* Library()
    {
        // Loaded once per SetUp; RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps
        // the sink's symbols out of the global namespace.
        if (m_library == nullptr)
            m_library = dlopen(SinkPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_library, nullptr) << dlerror();
        return m_library;
    }

    // Each call asks for a new factory and a new sink object; EXPECT rather than ASSERT because
    // the function returns a value, so on failure the returned pointer is empty.
    CComPtrT<IMailTransportOnPostCategorize> CreateSink()
    {
        const auto getClassObject =
            reinterpret_cast<DllGetClassObjectFunction>(dlsym(Library(), "DllGetClassObject"));
        CComPtrT<IClassFactory> factory;
        EXPECT_EQ(getClassObject(CLSID_SMTPEventSink, IID_IClassFactory, factory.OutVoid()), S_OK);
        CComPtrT<IMailTransportOnPostCategorize> sink;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMailTransportOnPostCategorize, sink.OutVoid()), S_OK);
        return sink;
    }

    // Builds a categorized message with the given subject, the body "Body", one sender and one
    // recipient; CCategorizer is given an empty list.
    static CComPtrT<CMailMessage> Message(const std::string& subject = "Test")
    {
        return CComPtrT<CMailMessage>::Attach(CCategorizer(std::vector<std::string>{})
                                                  .Categorize("Subject: " + subject + "\r\n\r\nBody\r\n",
                                                              "sender@example.com", {"someone@example.org"}));
    }

    // A property with another value, such as 1, counts as unmarked.
    static bool IsMarked(CMailMessage* message)
    {
        DWORD value = 0;
        return SUCCEEDED(message->GetDWORD(kMarker, &value)) && value == kMarker;
    }

    std::string Log() const { return ReadText(LogPath()); }

    // The error_code overload makes a missing LogArchive folder give an empty list instead of
    // throwing.
    std::vector<std::filesystem::path> Archives() const
    {
        std::vector<std::filesystem::path> files;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_product / "LogArchive", ignored))
            files.push_back(entry.path());
        return files;
    }

    void* m_library = nullptr;
};
} // namespace

TEST_F(SinkHandlerTest, MarkedMessagePassesWithoutLogLineAndWithoutTheEngine)
{
    // No engine beside the sink: loading it would log an error.
    auto sink = CreateSink();
    // No InstallEngine here, so if the sink tried to load the engine, the log would gain an error
    // line.
    auto message = Message();
    message->PutDWORD(kMarker, kMarker);
    const std::string logBefore = Log();
    EXPECT_EQ(sink->OnMessagePostCategorize(message.Get(), nullptr, nullptr), S_OK);
    EXPECT_EQ(Log(), logBefore);
    EXPECT_EQ(message->GetContent().find(kMark), std::string::npos);
}

TEST_F(SinkHandlerTest, UnmarkedMessagesAreProcessedOnceAndMarked)
{
    InstallEngine();
    auto sink = CreateSink();
    // Both cases, no marker property and a marker property holding 1, must be processed.
    for (const bool otherValue : {false, true})
    {
        SCOPED_TRACE(otherValue ? "marker property with another value" : "no marker property");
        auto message = Message();
        if (otherValue)
            message->PutDWORD(kMarker, 1);
        EXPECT_EQ(sink->OnMessagePostCategorize(message.Get(), nullptr, nullptr), S_OK);
        EXPECT_TRUE(IsMarked(message.Get()));
        // The service may raise the event again: the message is not processed twice.
        EXPECT_EQ(sink->OnMessagePostCategorize(message.Get(), nullptr, nullptr), S_OK);
        // One mark despite two events.
        EXPECT_EQ(CountOccurrences(message->GetContent(), kMark), 1u);
    }
    // Two messages, both with the subject Test, give two lines in total.
    EXPECT_EQ(CountOccurrences(Log(), "Info: \tTest engine processed \"Test\""), 2u);
}

TEST_F(SinkHandlerTest, EngineFailuresLogOneLineLeaveTheMessageUnmarkedAndSucceed)
{
    struct Case
    {
        const char* engine; // nullptr: no engine beside the sink
        std::string line;   // "%s" stands for the engine's path
    };
    // The three failure cases: no engine file, an engine without the GetProcessor export, and an
    // engine whose GetProcessor returns a null processor.
    const Case cases[] = {
        {nullptr, "Failed to load %s module. Error: 7e, File: ProcessorProxy.cpp, Line: 41"},
        {BuiltFiles::kEngineNoExport, "Error: Failed to get \"GetProcessor\" function from %s module., File: "
                                      "ProcessorProxy.cpp, Line: 64"},
        {BuiltFiles::kEngineNull,
         "Error: Failed to load VYRDisclaimerProcessor.so., File: SMTPEventSink.cpp, Line: 101"},
    };
    for (Case test : cases)
    {
        // The fixture's own SetUp and TearDown run once per test, so each case recreates the
        // folders and the sink copy by hand.
        TearDown();
        SetUp();
        // Puts the full engine path in place of %s, for example "Failed to load
        // <m_product>/VYRDisclaimerProcessor.so module...".
        if (const std::size_t at = test.line.find("%s"); at != std::string::npos)
            test.line.replace(at, 2, (m_product / "VYRDisclaimerProcessor.so").string());
        SCOPED_TRACE(test.line);
        if (test.engine != nullptr)
            InstallEngine(test.engine);
        auto sink = CreateSink();
        auto message = Message();
        const std::string content = message->GetContent();
        for (int attempt = 0; attempt < 2; ++attempt) // every event tries again
            EXPECT_EQ(sink->OnMessagePostCategorize(message.Get(), nullptr, nullptr), S_OK);
        // Unmarked and unchanged, so a later event can try again.
        EXPECT_FALSE(IsMarked(message.Get()));
        EXPECT_EQ(message->GetContent(), content);
        EXPECT_EQ(CountOccurrences(Log(), test.line), 2u) << Log();
        EXPECT_EQ(CountOccurrences(Log(), " : Error: "), 2u);
    }
}

TEST_F(SinkHandlerTest, NullMessageIsLogged)
{
    auto sink = CreateSink();
    // The sink returns S_OK even for a null message and logs the problem instead.
    EXPECT_EQ(sink->OnMessagePostCategorize(nullptr, nullptr, nullptr), S_OK);
    EXPECT_NE(Log().find("Error: NULL message object., File: SMTPEventSink.cpp, Line: 61"),
              std::string::npos);
}

TEST_F(SinkHandlerTest, OnlyTheFirstSinkObjectOfALongRunningServiceStartsTheLogAfresh)
{
    // The two runs differ only in whether the long-running-service variable is set before the
    // sinks are created.
    for (const bool longRunning : {true, false})
    {
        SCOPED_TRACE(longRunning ? "long-running service" : "short run");
        TearDown();
        SetUp();
        if (longRunning)
            CLongRunningService::Declare();
        else
            unsetenv(CLongRunningService::kVariable);
        // Seeded before any sink exists, so only the first creation can have replaced it.
        WriteText(LogPath(), "a line of an earlier run\n");
        auto first = CreateSink();
        auto second = CreateSink();
        const std::string log = Log();
        // Cleared at once so that it does not leak into the next loop pass or later tests.
        unsetenv(CLongRunningService::kVariable);
        EXPECT_EQ(log.rfind("a line of an earlier run\n", 0) == 0, !longRunning) << log;
        // In the long-running case the log begins with a 61-dash line followed by the
        // "VYRDisclaimer Devoz " header, and that header appears only once even though two sinks
        // were created.
        EXPECT_EQ(log.rfind(std::string(61, '-') + "\nVYRDisclaimer Devoz ", 0) == 0, longRunning) << log;
        EXPECT_EQ(CountOccurrences(log, "VYRDisclaimer Devoz "), longRunning ? 1u : 0u);
        // Every sink creation logs a loaded line, so two sinks give 2.
        EXPECT_EQ(CountOccurrences(log, "Info: VYRDisclaimerSmtpSink.so loaded."), 2u);
        // The timestamp format checked is dd.mm.yyyy hh:mm:ss, surrounded by newlines.
        std::regex line(R"(\n\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d : Info: VYRDisclaimerSmtpSink\.so loaded\.\n)");
        EXPECT_TRUE(std::regex_search(log, line)) << log;
    }
}

TEST_F(SinkHandlerTest, RotatesOnlyALogAboveOneMebibyte)
{
    InstallEngine();
    auto sink = CreateSink();
    // resize_file pads with zero bytes; exactly 1048576 bytes must not rotate, while 1048577 must.
    std::filesystem::resize_file(LogPath(), 1048576);
    auto message = Message();
    sink->OnMessagePostCategorize(message.Get(), nullptr, nullptr);
    EXPECT_TRUE(Archives().empty());

    std::filesystem::resize_file(LogPath(), 1048577);
    message = Message("After");
    sink->OnMessagePostCategorize(message.Get(), nullptr, nullptr);
    const auto archives = Archives();
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(archives[0].filename().string(), std::regex(R"(VYRDisclaimer_\d{8}_\d{6}\.log)")));
    // The archive keeps every byte of the old log, and the lines from this event go to the new
    // log.
    EXPECT_EQ(std::filesystem::file_size(archives[0]), 1048577u);
    const std::string log = Log();
    // The new log starts with a dashes line and stays small, well under the old size.
    EXPECT_EQ(log.rfind(std::string(61, '-') + "\n", 0), 0u);
    EXPECT_NE(log.find("Test engine processed \"After\""), std::string::npos);
    EXPECT_LT(log.size(), 4096u);
}

TEST_F(SinkHandlerTest, RotationsNeverReplaceAnArchiveAndKeepTheLogWhenArchivingFails)
{
    InstallEngine();
    auto sink = CreateSink();
    // Archive names are precise only to the second (\d{8}_\d{6}), so two rotations in the same
    // second must still produce two files.
    for (int rotation = 0; rotation < 2; ++rotation) // within one second, mostly
    {
        std::filesystem::resize_file(LogPath(), 1048577);
        auto message = Message();
        sink->OnMessagePostCategorize(message.Get(), nullptr, nullptr);
    }
    EXPECT_EQ(Archives().size(), 2u);

    // A regular file where the archive folder belongs makes archiving fail.
    std::filesystem::remove_all(m_product / "LogArchive");
    WriteText(m_product / "LogArchive", "a file where the archive folder belongs");
    std::filesystem::resize_file(LogPath(), 1048577);
    auto message = Message();
    sink->OnMessagePostCategorize(message.Get(), nullptr, nullptr);
    // The log is kept and grows; the message is still processed and marked.
    EXPECT_GT(std::filesystem::file_size(LogPath()), 1048577u); // kept, with the lines after it
    EXPECT_NE(Log().find("Error: Failed to archive the log file to "), std::string::npos);
    EXPECT_TRUE(IsMarked(message.Get()));
}

TEST_F(SinkHandlerTest, OneSinkObjectServesManyThreads)
{
    InstallEngine();
    auto sink = CreateSink();
    std::vector<CComPtrT<CMailMessage>> messages;
    for (int i = 0; i < 200; ++i)
        messages.push_back(Message("Message " + std::to_string(i)));
    std::vector<std::thread> threads;
    // Each of 8 threads raises an event for all 200 messages, starting at offset t*25: thread 3
    // starts at message 75 and wraps from 199 to 0. Each message sees 8 events but must be
    // processed once.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (std::size_t i = 0; i < messages.size(); ++i) // every thread raises every event
                    sink->OnMessagePostCategorize(
                        messages[(i + static_cast<std::size_t>(t) * 25) % messages.size()].Get(), nullptr,
                        nullptr);
            });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& message : messages)
        EXPECT_EQ(CountOccurrences(message->GetContent(), kMark), 1u);
    // One processed line per message gives 200.
    EXPECT_EQ(CountOccurrences(Log(), "Test engine processed"), messages.size());
}

TEST_F(SinkHandlerTest, ClassObjectAndUnloading)
{
    const auto getClassObject =
        reinterpret_cast<DllGetClassObjectFunction>(dlsym(Library(), "DllGetClassObject"));
    const auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(Library(), "DllCanUnloadNow"));
    void* object = nullptr;
    // The class id passed here is IID_IClassFactory, which the sink does not serve, so it must
    // refuse and leave the output null.
    EXPECT_EQ(getClassObject(IID_IClassFactory, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // DllCanUnloadNow reports S_OK with no live objects, S_FALSE while the sink exists, and S_OK
    // again once the block's pointers are released.
    EXPECT_EQ(canUnload(), S_OK);
    {
        auto sink = CreateSink();
        EXPECT_EQ(canUnload(), S_FALSE);
        CComPtrT<IEventIsCacheable> cacheable;
        ASSERT_EQ(sink->QueryInterface(IID_IEventIsCacheable, cacheable.OutVoid()), S_OK);
        // IEventIsCacheable::IsCacheable returns S_OK for this sink.
        EXPECT_EQ(cacheable->IsCacheable(), S_OK);
        CComPtrT<IUnknown> dual;
        EXPECT_EQ(sink->QueryInterface(IID_ISMTPEventSink, dual.OutVoid()), S_OK);
    }
    EXPECT_EQ(canUnload(), S_OK);
    // After the objects are released, the log holds the unloaded line.
    EXPECT_NE(Log().find("Info: VYRDisclaimerSmtpSink.so unloaded."), std::string::npos);
}
