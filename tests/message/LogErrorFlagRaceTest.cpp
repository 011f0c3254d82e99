// Built with ThreadSanitizer on its own: the log's error flag is read while another thread
// writes an error line, and lines of many threads meet rotations of the log; any unguarded access
// fails the test.

#include "include/VYRReportFile2T.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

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
    std::string GetTimePrefix() const override { return {}; }

    // Empties the log into kept whenever it holds anything.
    void RotateInto(std::string& kept)
    {
        std::lock_guard lock(m_lock);
        m_file.RotateIfLarger(
            0,
            [&]
            {
                std::ostringstream text;
                text << std::ifstream(m_path, std::ios::binary).rdbuf();
                kept += text.str();
                return true;
            },
            [] { return std::string(); });
    }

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

// Threads that hold their lines and threads that do not write while the log is rotated: every
// line ends up once in the archives or the log, and the held lines of a message stay together.
TEST(LogThreadsRaceTest, HeldAndSingleLinesSurviveRotationsWhole)
{
    const fs::path path =
        fs::temp_directory_path() / ("vyr-log-rotate-" + std::to_string(::getpid()) + ".log");
    constexpr int kThreads = 4, kMessages = 300;
    std::string archived;
    {
        CTestLog log(path);
        ASSERT_TRUE(log.Open(TRUE, nullptr));
        std::atomic<bool> writing{true};
        std::thread rotator(
            [&]
            {
                while (writing)
                    log.RotateInto(archived);
            });
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back(
                [&log, t]
                {
                    for (int m = 0; m < kMessages; ++m)
                        if (t % 2 == 0)
                        {
                            const CTestLog::CHeldLines held(log);
                            for (int line = 0; line < 3; ++line)
                                log.InfoFormat("held %d-%d line %d", t, m, line);
                        }
                        else
                            log.InfoFormat("single %d-%d", t, m);
                });
        for (std::thread& writer : writers)
            writer.join();
        writing = false;
        rotator.join();
    }
    std::ostringstream rest;
    rest << std::ifstream(path, std::ios::binary).rdbuf();
    fs::remove(path);

    std::map<std::string, int> seen;
    std::istringstream lines(archived + rest.str());
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line)
    {
        if (line.empty() || line == "HEADER")
            continue;
        ++seen[line];
        const std::size_t at = line.find(" line ");
        if (at != std::string::npos && line.substr(at + 6) != "0")
        {
            const int number = std::stoi(line.substr(at + 6));
            ASSERT_EQ(previous, line.substr(0, at) + " line " + std::to_string(number - 1))
                << "a message's held lines were split";
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads / 2 * kMessages * 3 + kThreads / 2 * kMessages));
    for (const auto& [line, times] : seen)
        ASSERT_EQ(times, 1) << line;
}
} // namespace
