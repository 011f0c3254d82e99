// Built with ThreadSanitizer on its own: the log's error flag is read while another thread
// writes an error line, and any unguarded access fails the test.

#include "include/VYRReportFile2T.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options()
{
    return "halt_on_error=1";
}

namespace
{
namespace fs = std::filesystem;

class CTestLog : public CVYRReportFile2T<FreeThreadedModel>
{
public:
    explicit CTestLog(fs::path path) : m_path(std::move(path)) {}
    std::string GetFileName() const override { return m_path.string(); }
    std::string GetHeader() const override { return "HEADER"; }

private:
    fs::path m_path;
};

TEST(LogErrorFlagRaceTest, FlagIsReadUnderTheLockWhileErrorLinesAreWritten)
{
    const fs::path path = fs::temp_directory_path() / ("vyr-log-race-" + std::to_string(::getpid()) + ".log");
    {
        CTestLog log(path);
        ASSERT_TRUE(log.Open(TRUE, nullptr));
        std::thread writer(
            [&log]
            {
                for (int line = 0; line < 200; ++line)
                    log.Error("failed");
            });
        // An atomic here keeps the compiler from reading the flag once for the whole loop; it
        // orders nothing between the two threads.
        std::atomic<bool> seen{false};
        for (int read = 0; read < 100000 && !seen.load(std::memory_order_relaxed); ++read)
            seen.store(log.IsErrorWritten(), std::memory_order_relaxed);
        writer.join();
        EXPECT_TRUE(log.IsErrorWritten());
    }
    fs::remove(path);
}
} // namespace
