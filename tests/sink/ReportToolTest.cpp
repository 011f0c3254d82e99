// The report tool as a program: a copy of it in a folder of the test's own, started from another
// folder, with a desktop "open" handler that records what it was asked to open.

#include "tests/sink/SinkTestFixture.h"

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>
#include <unistd.h>

namespace
{
// Fixture for running the built report tool as a separate program: each test gets its own copy of
// the tool in m_base/tool, a fake xdg-open in m_base/bin, and an empty m_base/elsewhere to start
// from, so a report found beside the tool cannot have come from the working folder.
class ReportToolTest : public SinkMachineTest
{
protected:
    void SetUp() override
    {
        SinkMachineTest::SetUp();
        // No desktop unless a test starts one: a box would wait for somebody to close it.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::filesystem::create_directories(m_base / "tool");
        std::filesystem::create_directories(m_base / "bin");
        std::filesystem::create_directories(m_base / "elsewhere");
        // ReportFile() is derived from this copy's folder, so the tests can check that the tool
        // writes next to its own location rather than into the working directory.
        std::filesystem::copy_file(BuiltFiles::kReportTool, ToolPath());
        // The script appends its first argument and a newline to OpenedPath(); in the C++ literal
        // '%s\\n' becomes the shell's '%s\n', so a request for /x/r.log leaves the line
        // "/x/r.log\n".
        WriteText(m_base / "bin" / "xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + OpenedPath().string() + "\n");
        // owner_all adds execute permission; without it the PATH lookup would skip the script and
        // the tool would behave as if no opener existed.
        std::filesystem::permissions(m_base / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    }

    std::filesystem::path ToolPath() const { return m_base / "tool" / "VYRReportRegisteredSinks"; }
    std::filesystem::path ReportFile() const { return m_base / "tool" / "VYRReportRegisteredSinks.log"; }
    std::filesystem::path OpenedPath() const { return m_base / "opened"; }

    // Starts the tool from the elsewhere folder, with m_base/bin put ahead of the inherited PATH
    // so the fake xdg-open wins over any system one.
    ProcessResult RunTool() const
    {
        return Run("cd " + (m_base / "elsewhere").string() + " && PATH=" + (m_base / "bin").string() +
                   ":$PATH " + ToolPath().string());
    }

    // What the open handler was asked for; it runs on its own, so wait for its whole line (the
    // shell creates the file before it writes to it).
    std::string Opened(bool expectSomething) const
    {
        // When nothing should be opened, a fixed 200 ms wait gives a late handler a chance to
        // write before the read; a file that never appears reads as an empty string.
        if (!expectSomething)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return ReadText(OpenedPath());
        }
        std::string opened;
        // Polls for up to 1200 × 25 ms, about 30 s, and stops as soon as the content ends in a
        // newline, because an empty file or a half-written line can be seen first.
        for (int i = 0; i < 1200; ++i)
        {
            if (std::filesystem::exists(OpenedPath()))
                opened = ReadText(OpenedPath());
            if (!opened.empty() && opened.back() == '\n')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return opened;
    }

    // The report header is a 51-dash line, the title line, and another 51-dash line; per
    // MissingServiceShowsTheFailureAndOpensNothing, it is written even when the tool then fails.
    const std::string kTitle =
        std::string(51, '-') + "\nVYRReportRegisteredSinks log file\n" + std::string(51, '-') + "\n";
};
} // namespace

TEST_F(ReportToolTest, WritesTheReportBesideItselfAndOpensIt)
{
    InstallServiceWithSink();
    // Seeding an old report checks that the tool truncates the file instead of appending to it.
    WriteText(ReportFile(), "the report of an earlier run\n");
    const ProcessResult result = RunTool();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string report = ReadText(ReportFile());
    // rfind with position 0 succeeds only for a prefix: the header, a blank line, then the start
    // of the Source Type table.
    EXPECT_EQ(report.rfind(kTitle + "\n -------------\n| Source Type |\n", 0), 0u) << report;
    EXPECT_NE(report.find("Name: VYRDisclaimer Devoz\n"), std::string::npos);
    EXPECT_EQ(report.find("earlier run"), std::string::npos);
    // Exactly one line holding the report's absolute path, so the handler ran once with the full
    // path.
    EXPECT_EQ(Opened(true), ReportFile().string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(m_base / "elsewhere" / "VYRReportRegisteredSinks.log"));
}

TEST_F(ReportToolTest, WithoutAProgramToOpenItTheReportToolSaysWhereTheReportIs)
{
    InstallServiceWithSink();
    // PATH holds only the empty elsewhere folder, so no xdg-open can be found; the tool must still
    // exit with 0 and explain on stderr.
    const ProcessResult result =
        Run("cd " + (m_base / "elsewhere").string() + " && PATH=" + (m_base / "elsewhere").string() + " " +
            ToolPath().string());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("The report was written to " + ReportFile().string() +
                              ", but no program could open it."),
              std::string::npos)
        << result.err;
    // The report is still written when it cannot be opened.
    EXPECT_EQ(ReadText(ReportFile()).rfind(kTitle, 0), 0u);
}

TEST_F(ReportToolTest, MissingServiceShowsTheFailureAndOpensNothing)
{
    // No InstallServiceWithSink here, so the service the tool asks for is not registered.
    const ProcessResult result = RunTool();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Error: Class not registered"), std::string::npos) << result.err;
    EXPECT_NE(
        result.err.find("Failed to create CEventManager object. Make sure that SMTP service is properly "
                        "installed on this computer."),
        std::string::npos);
    // Only the header and a blank line: the failure is reported before any table is written.
    EXPECT_EQ(ReadText(ReportFile()), kTitle + "\n");
    EXPECT_EQ(Opened(false), "");
}

TEST_F(ReportToolTest, AReportThatCannotBeWrittenIsNotOpened)
{
    InstallServiceWithSink();
    // A directory sitting at the report's path makes opening the report for writing fail, which
    // should lead to exit code 1 and no open request.
    std::filesystem::create_directory(ReportFile()); // no file can be written there
    const ProcessResult result = RunTool();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("The report could not be written to " + ReportFile().string() + "."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Opened(false), "");
}

namespace
{
// An X server of the test's own (Xvfb on a free display, no network), stopped with the object.
class CVirtualDesktop
{
public:
    // Runs Xvfb in the background: -displayfd 1 writes the display number it picked to stdout,
    // which goes to m_displayFile, and $! writes its pid to xvfb.pid; if system fails, m_display
    // stays empty and m_pid stays 0.
    explicit CVirtualDesktop(const std::filesystem::path& folder) : m_displayFile(folder / "display")
    {
        const std::filesystem::path pidFile = folder / "xvfb.pid";
        const std::string command = "Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 >" +
                                    m_displayFile.string() + " 2>/dev/null & echo $! >" + pidFile.string();
        if (std::system(command.c_str()) != 0)
            return;
        // Waits up to 800 × 25 ms, about 20 s, for a complete line; a read of "5\n" gives
        // m_display ":5".
        for (int i = 0; i < 800 && m_display.empty(); ++i)
        {
            const std::string number = ReadText(m_displayFile);
            if (!number.empty() && number.back() == '\n')
                m_display = ":" + number.substr(0, number.size() - 1);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // Read after the display is known; if the pid file cannot be read, m_pid stays 0.
        std::ifstream(pidFile) >> m_pid;
    }
    ~CVirtualDesktop()
    {
        // Only a positive pid is signalled; kill with pid 0 would signal the test's whole process
        // group.
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
    }
    // Copies are forbidden so that only one object owns, and stops, the server.
    CVirtualDesktop(const CVirtualDesktop&) = delete;
    CVirtualDesktop& operator=(const CVirtualDesktop&) = delete;

    const std::string& Display() const { return m_display; }

private:
    std::filesystem::path m_displayFile;
    std::string m_display;
    pid_t m_pid = 0;
};

bool IsProgram(const char* path)
{
    return access(path, X_OK) == 0;
}
} // namespace

// Started from a desktop, the tool's message is a box as well as a line on the console; the tool
// ends once the box is closed.
TEST_F(ReportToolTest, OnADesktopTheMessageIsABoxAsWell)
{
    // These absolute paths are the only places checked for the tools; if any is missing the test
    // is skipped.
    if (!IsProgram("/usr/bin/Xvfb") || !IsProgram("/usr/bin/xwininfo") || !IsProgram("/usr/bin/xkill"))
        GTEST_SKIP() << "needs Xvfb, xwininfo and xkill (scripts/install-deps.sh)";
    InstallServiceWithSink();
    // Created before the tool starts; its destructor stops Xvfb when the test ends, however it
    // ends.
    const CVirtualDesktop desktop(m_base);
    ASSERT_FALSE(desktop.Display().empty());
    // The subshell writes the tool's exit status here once the tool ends; the trailing & lets Run
    // return at once while the tool is still waiting on its box.
    const std::filesystem::path done = m_base / "tool-exit";
    // No xdg-open: the report cannot be shown.
    ASSERT_EQ(Run("cd " + (m_base / "elsewhere").string() + " && (DISPLAY=" + desktop.Display() +
                  " PATH=" + (m_base / "elsewhere").string() + " " + ToolPath().string() + " >" +
                  (m_base / "tool-out").string() + " 2>" + (m_base / "tool-err").string() + "; echo $? >" +
                  done.string() + ") &")
                  .exitCode,
              0);
    // Matches a line of xwininfo's tree listing for a window named VYRReportRegisteredSinks and
    // captures its hex id.
    const std::regex boxLine("^\\s*(0x[0-9a-f]+) \"VYRReportRegisteredSinks\"");
    std::string window;
    for (int i = 0; i < 800 && window.empty(); ++i)
    {
        // The window list is fetched again on each try, up to 800 tries 25 ms apart.
        const std::string tree = Run("xwininfo -display " + desktop.Display() + " -root -tree").out;
        std::istringstream lines(tree);
        std::smatch match;
        for (std::string line; window.empty() && std::getline(lines, line);)
            if (std::regex_search(line, match, boxLine))
                window = match[1];
        if (window.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_FALSE(window.empty()) << "no box on the desktop";
    // The done file must not exist yet: the tool has not ended while its box is open.
    EXPECT_FALSE(std::filesystem::exists(done)) << "the tool waits for the box";
    // xkill closes the X connection of the client that owns the box, which the tool must treat as
    // the box being closed.
    Run("xkill -display " + desktop.Display() + " -id " + window);
    // Waits up to about 20 s for the echo $? line.
    for (int i = 0; i < 800 && ReadText(done).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // echo $? writes the exit status followed by a newline, so a status of 0 reads as "0\n".
    EXPECT_EQ(ReadText(done), "0\n");
    EXPECT_NE(
        ReadText(m_base / "tool-err")
            .find("The report was written to " + ReportFile().string() + ", but no program could open it."),
        std::string::npos)
        << ReadText(m_base / "tool-err");
}
