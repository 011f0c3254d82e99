// The engine proxy over its DLL cache, with the test engine libraries that lie beside this test
// program (the proxy looks in the folder of the module it is compiled into).

#include "smtpsink/ProcessorProxy.h"

#include "platform/smtpsvc/LongRunningService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <iterator>
#include <thread>

namespace
{
constexpr DWORD kNoSweeps = 3600000; // the tests sweep by hand

std::string Folder()
{
    return std::string(VYR_TEST_ENGINE).substr(0, std::string(VYR_TEST_ENGINE).rfind('/') + 1);
}

bool IsMapped(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

// The process is a long-running service (serve, pickup --watch) while this lives.
class CLongRunningScope
{
public:
    CLongRunningScope() { CLongRunningService::Declare(); }
    ~CLongRunningScope() { unsetenv(CLongRunningService::kVariable); }
    CLongRunningScope(const CLongRunningScope&) = delete;
    CLongRunningScope& operator=(const CLongRunningScope&) = delete;
};

long ThreadCount()
{
    return static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// One message's use of the proxy, as the sink makes it.
long ProcessOne(CProcessorProxy& proxy)
{
    void* module = proxy.Load();
    ISMTPSinkProcessor* processor = proxy.GetProcessor();
    EXPECT_NE(processor, nullptr);
    if (processor != nullptr)
        processor->Release();
    const auto count = reinterpret_cast<long (*)()>(dlsym(module, "TestEngineProcessorCount"));
    const long processors = count();
    proxy.ReleaseModule();
    return processors;
}
} // namespace

TEST(ProcessorProxyTest, KeepsTheEngineLoadedBetweenMessages)
{
    CProcessorProxy proxy("vyr_test_engine.so", kNoSweeps);
    EXPECT_EQ(proxy.GetPath(), std::string(VYR_TEST_ENGINE));
    EXPECT_EQ(ProcessOne(proxy), 1);
    EXPECT_FALSE(proxy.IsLoaded());
    // The library stayed mapped: its count of processors goes on.
    EXPECT_EQ(ProcessOne(proxy), 2);
    EXPECT_EQ(proxy.GetEntryCount(), 1u);
}

TEST(ProcessorProxyTest, UnloadsOnlyAfterAWholeSweepPeriodWithoutUse)
{
    CProcessorProxy proxy("vyr_test_engine.so", kNoSweeps);
    ProcessOne(proxy);
    proxy.Sweep(); // clears the used flag
    EXPECT_TRUE(IsMapped(VYR_TEST_ENGINE));
    ProcessOne(proxy); // a message between the sweeps
    proxy.Sweep();
    EXPECT_TRUE(IsMapped(VYR_TEST_ENGINE));
    proxy.Sweep();
    EXPECT_FALSE(IsMapped(VYR_TEST_ENGINE));
    EXPECT_EQ(proxy.GetEntryCount(), 0u);
    // The next message loads it afresh.
    EXPECT_EQ(ProcessOne(proxy), 1);
}

TEST(ProcessorProxyTest, NeverUnloadsALibraryInUse)
{
    CProcessorProxy proxy("vyr_test_engine.so", kNoSweeps);
    proxy.Load();
    proxy.Sweep();
    proxy.Sweep();
    EXPECT_TRUE(IsMapped(VYR_TEST_ENGINE));
    proxy.ReleaseModule();
}

TEST(ProcessorProxyTest, WorkerThreadSweepsOnItsOwn)
{
    const CLongRunningScope service;
    {
        CProcessorProxy proxy("vyr_test_engine.so", 20);
        ProcessOne(proxy);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (IsMapped(VYR_TEST_ENGINE) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(IsMapped(VYR_TEST_ENGINE));
    }
}

// A service that has not served a message yet has no sweeper's thread: it starts once a
// reference comes back, and then sweeps as before.
TEST(ProcessorProxyTest, WorkerThreadStartsWithTheFirstFree)
{
    const CLongRunningScope service;
    const long before = ThreadCount();
    CProcessorProxy proxy("vyr_test_engine.so", 20);
    proxy.Load();
    EXPECT_EQ(before, ThreadCount());
    proxy.ReleaseModule();
    EXPECT_EQ(before + 1, ThreadCount());
    ProcessOne(proxy);
    EXPECT_EQ(before + 1, ThreadCount());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (IsMapped(VYR_TEST_ENGINE) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(IsMapped(VYR_TEST_ENGINE));
}

// A pipe filter loads the engine for its one message and ends before any sweep could unload it:
// it starts no thread for that, and still unloads the engine when the proxy goes.
TEST(ProcessorProxyTest, AShortRunStartsNoSweeperAndUnloadsAtItsEnd)
{
    unsetenv(CLongRunningService::kVariable);
    const long before = ThreadCount();
    {
        CProcessorProxy proxy("vyr_test_engine.so", 20);
        ProcessOne(proxy);
        ProcessOne(proxy);
        EXPECT_EQ(before, ThreadCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // five sweep periods
        EXPECT_TRUE(IsMapped(VYR_TEST_ENGINE));
    }
    EXPECT_FALSE(IsMapped(VYR_TEST_ENGINE));
}

TEST(ProcessorProxyTest, DestructionUnloadsWhileACountIsHeld)
{
    {
        CProcessorProxy proxy("vyr_test_engine.so", kNoSweeps);
        proxy.Load();
        EXPECT_TRUE(IsMapped(VYR_TEST_ENGINE));
    }
    EXPECT_FALSE(IsMapped(VYR_TEST_ENGINE));
}

TEST(ProcessorProxyTest, MissingLibraryNamesThePathAndTheCodeInHex)
{
    CProcessorProxy proxy("VYRDisclaimerProcessor-missing.so", kNoSweeps);
    try
    {
        proxy.Load();
        FAIL() << "no exception";
    }
    catch (const COLEExceptionT<CVYRException>& exception)
    {
        EXPECT_EQ(exception.GetMessage(),
                  "Failed to load " + Folder() + "VYRDisclaimerProcessor-missing.so module. Error: 7e");
        EXPECT_EQ(exception.GetErrorCode(), 0x7Eu);
        EXPECT_EQ(exception.GetFileName(), "ProcessorProxy.cpp");
        EXPECT_EQ(exception.GetLine(), 41);
    }
    EXPECT_FALSE(proxy.IsLoaded());
}

TEST(ProcessorProxyTest, MissingExportFailsAndTheReferenceGoesBack)
{
    const std::string path = Folder() + "vyr_test_engine_no_export.so";
    CProcessorProxy proxy("vyr_test_engine_no_export.so", kNoSweeps);
    proxy.Load();
    try
    {
        proxy.GetProcessor();
        FAIL() << "no exception";
    }
    catch (const CTextExceptionT<CVYRException>& exception)
    {
        EXPECT_EQ(exception.GetMessage(),
                  "Failed to get \"GetProcessor\" function from " + path + " module.");
        EXPECT_EQ(exception.GetLine(), 64);
    }
    proxy.ReleaseModule();
    proxy.Sweep();
    proxy.Sweep();
    EXPECT_FALSE(IsMapped(path)); // not left counted
}

TEST(ProcessorProxyTest, GetProcessorWithoutLoadFails)
{
    CProcessorProxy proxy("vyr_test_engine.so", kNoSweeps);
    try
    {
        proxy.GetProcessor();
        FAIL() << "no exception";
    }
    catch (const CTextExceptionT<CVYRException>& exception)
    {
        EXPECT_EQ(exception.GetMessage(), std::string(VYR_TEST_ENGINE) + " is not loaded.");
        EXPECT_EQ(exception.GetLine(), 59);
    }
}

TEST(DllCacheTest, NamesAreMatchedWithoutCaseAndLongNamesRefused)
{
    CDllCache cache(kNoSweeps);
    void* first = cache.Load(VYR_TEST_ENGINE);
    ASSERT_NE(first, nullptr);
    std::string upper = VYR_TEST_ENGINE;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(cache.Load(upper), first); // found in the table, not loaded
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.Load(std::string(260, 'a')), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    cache.Free(first);
    cache.Free(first);
}
