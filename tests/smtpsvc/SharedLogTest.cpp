// One log shared by many processes of the service: a long-running one that starts it afresh and
// short runs beside it that append, with rotations while they all write.

#include "tests/sink/SinkTestFixture.h"

#include <algorithm>
#include <map>
#include <regex>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

class SharedLogTest : public SinkMachineTest
{
protected:
    static bool IsWholeLine(const std::string& line);

    static std::string Burst(int count, const std::string& tag, bool longRunning = false, int threads = 1)
    {
        return std::string(VYR_MESSAGE_BURST_PROGRAM) + " " + std::to_string(count) + " " + tag +
               (longRunning ? " --long-running" : "") + " --threads " + std::to_string(threads);
    }

    // Runs the long-running burst first; the others start once it writes, and append beside it.
    ProcessResult RunBursts(const std::string& longRunning, const std::vector<std::string>& shortRuns) const
    {
        std::string script = longRunning + " & pids=$!; until grep -qs 'Message 0-' " + LogPath().string() +
                             " || ! kill -0 $pids 2>/dev/null; do sleep 0.05; done; ";
        for (const std::string& burst : shortRuns)
            script += burst + " & pids=\"$pids $!\"; ";
        script += "status=0; for pid in $pids; do wait $pid || status=1; done; exit $status";
        return Run(script);
    }

    // Every line of the log and its archives is whole, and every message is logged exactly once.
    void ExpectEveryMessageOnceAndNoTornLine(std::size_t messages) const
    {
        const std::vector<fs::path> files = LogAndArchives();
        EXPECT_GE(files.size(), 2u) << "no rotation happened";
        std::map<std::string, int> results;
        for (const fs::path& file : files)
        {
            SCOPED_TRACE(file.string());
            const std::string text = ReadText(file);
            ASSERT_EQ(text.find('\0'), std::string::npos);
            struct stat state
            {
            };
            ASSERT_EQ(stat(file.c_str(), &state), 0);
            EXPECT_EQ(state.st_mode & 0777, 0640u);
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);)
            {
                ASSERT_TRUE(IsWholeLine(line)) << "torn line: " << line;
                if (const std::size_t at = line.find("\"Message "); at != std::string::npos)
                    ++results[line.substr(at, line.find('"', at + 1) - at)];
            }
        }
        EXPECT_EQ(results.size(), messages);
        for (const auto& [message, times] : results)
            ASSERT_EQ(times, 1) << message;
    }

    // The archives in the order they were made, then the log.
    std::vector<fs::path> LogAndArchives() const
    {
        std::vector<fs::path> files;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_product / "LogArchive", ignored))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        files.push_back(LogPath());
        return files;
    }
};

// A line as the log writes it: a header line, or a whole line of the sink or the test engine.
bool SharedLogTest::IsWholeLine(const std::string& line)
{
    static const std::regex kLine(
        R"((-{61,62}|VYRDisclaimer Devoz [\d.]+ log file\.|All lines are prefixed with time of event occurence\.)"
        R"(|.* version: [\d.]*|Error lines contain ERROR keyword after time stamp\.|)"
        R"(|\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d : Info: )"
        R"((\tTest engine processed "Message \d+-\d+", processor \d+\.|VYRDisclaimerSmtpSink\.so (un)?loaded\.)))");
    return std::regex_match(line, kLine);
}
} // namespace

TEST_F(SharedLogTest, ManyProcessesAndRotationsLoseNoLineAndTearNone)
{
    InstallServiceWithSink();
    constexpr int kProcesses = 8, kMessages = 2000;
    // The long-running process empties the log at its start. Together they write more than one
    // rotation's worth.
    std::vector<std::string> shortRuns;
    for (int process = 1; process < kProcesses; ++process)
        shortRuns.push_back(Burst(kMessages, std::to_string(process)));
    const ProcessResult result = RunBursts(Burst(kMessages, "0", true), shortRuns);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ExpectEveryMessageOnceAndNoTornLine(kProcesses * kMessages);
}

// The threads of one process share its lock on the log file: one thread's end of a write must not
// let another process rotate the log under a write of another thread.
TEST_F(SharedLogTest, ThreadsOfProcessesLoseNoLineToTheRotationsOfOthers)
{
    InstallServiceWithSink();
    constexpr int kProcesses = 4, kThreads = 6, kMessages = 4000;
    std::vector<std::string> shortRuns;
    for (int process = 1; process < kProcesses; ++process)
        shortRuns.push_back(
            Burst(kMessages, std::to_string(process), false, process % 2 == 0 ? 1 : kThreads));
    const ProcessResult result = RunBursts(Burst(kMessages, "0", true, kThreads), shortRuns);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ExpectEveryMessageOnceAndNoTornLine(kProcesses * kMessages);
}

TEST_F(SharedLogTest, ALogThatCannotBeOpenedIsSaidOnceAndTheMailGoesOn)
{
    InstallServiceWithSink();
    fs::create_directory(LogPath()); // a folder where the log belongs
    const ProcessResult burst = Run(Burst(3, "0"));
    EXPECT_EQ(burst.exitCode, 0);
    EXPECT_EQ(
        CountOccurrences(burst.err, "VYRDisclaimer: the log file " + LogPath().string() +
                                        " cannot be opened: Is a directory; the mail goes on without it.\n"),
        1u)
        << burst.err;
    EXPECT_EQ(CountOccurrences(burst.err, "\n"), 1u) << burst.err;

    WriteText(m_base / "in.eml", "Subject: s\r\n\r\nBody\r\n");
    const ProcessResult submitted =
        Service("submit --from a@example.com --to b@example.org --input " + (m_base / "in.eml").string());
    EXPECT_EQ(submitted.exitCode, 0) << submitted.err;
    EXPECT_EQ(submitted.out, "Subject: s\r\n\r\nBody\r\n\r\n[processed by the test engine]\r\n");
    EXPECT_NE(submitted.err.find("the log file " + LogPath().string() + " cannot be opened"),
              std::string::npos);
}
