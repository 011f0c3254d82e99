// The report tool as a program: a copy of it in a folder of the test's own, started from another
// folder, with a desktop "open" handler that records what it was asked to open.

#include "tests/sink/SinkTestFixture.h"

#include <chrono>
#include <thread>

namespace
{
class ReportToolTest : public SinkMachineTest
{
protected:
    void SetUp() override
    {
        SinkMachineTest::SetUp();
        std::filesystem::create_directories(m_base / "tool");
        std::filesystem::create_directories(m_base / "bin");
        std::filesystem::create_directories(m_base / "elsewhere");
        std::filesystem::copy_file(BuiltFiles::kReportTool, ToolPath());
        WriteText(m_base / "bin" / "xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + OpenedPath().string() + "\n");
        std::filesystem::permissions(m_base / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    }

    std::filesystem::path ToolPath() const { return m_base / "tool" / "VYRReportRegisteredSinks"; }
    std::filesystem::path ReportFile() const { return m_base / "tool" / "VYRReportRegisteredSinks.log"; }
    std::filesystem::path OpenedPath() const { return m_base / "opened"; }

    ProcessResult RunTool() const
    {
        return Run("cd " + (m_base / "elsewhere").string() + " && PATH=" + (m_base / "bin").string() +
                   ":$PATH " + ToolPath().string());
    }

    // What the open handler was asked for; it runs on its own, so wait for its whole line (the
    // shell creates the file before it writes to it).
    std::string Opened(bool expectSomething) const
    {
        if (!expectSomething)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return ReadText(OpenedPath());
        }
        std::string opened;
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

    const std::string kTitle =
        std::string(51, '-') + "\nVYRReportRegisteredSinks log file\n" + std::string(51, '-') + "\n";
};
} // namespace

TEST_F(ReportToolTest, WritesTheReportBesideItselfAndOpensIt)
{
    InstallServiceWithSink();
    WriteText(ReportFile(), "the report of an earlier run\n");
    const ProcessResult result = RunTool();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string report = ReadText(ReportFile());
    EXPECT_EQ(report.rfind(kTitle + "\n -------------\n| Source Type |\n", 0), 0u) << report;
    EXPECT_NE(report.find("Name: VYRDisclaimer Devoz\n"), std::string::npos);
    EXPECT_EQ(report.find("earlier run"), std::string::npos);
    EXPECT_EQ(Opened(true), ReportFile().string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(m_base / "elsewhere" / "VYRReportRegisteredSinks.log"));
}

TEST_F(ReportToolTest, WithoutAProgramToOpenItTheReportToolSaysWhereTheReportIs)
{
    InstallServiceWithSink();
    const ProcessResult result = Run("cd " + (m_base / "elsewhere").string() + " && PATH=" +
                                     (m_base / "elsewhere").string() + " " + ToolPath().string());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("The report was written to " + ReportFile().string() +
                              ", but no program could open it."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadText(ReportFile()).rfind(kTitle, 0), 0u);
}

TEST_F(ReportToolTest, MissingServiceShowsTheFailureAndOpensNothing)
{
    const ProcessResult result = RunTool();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Error: Class not registered"), std::string::npos) << result.err;
    EXPECT_NE(
        result.err.find("Failed to create CEventManager object. Make sure that SMTP service is properly "
                        "installed on this computer."),
        std::string::npos);
    EXPECT_EQ(ReadText(ReportFile()), kTitle + "\n");
    EXPECT_EQ(Opened(false), "");
}

TEST_F(ReportToolTest, AReportThatCannotBeWrittenIsNotOpened)
{
    InstallServiceWithSink();
    std::filesystem::create_directory(ReportFile()); // no file can be written there
    const ProcessResult result = RunTool();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("The report could not be written to " + ReportFile().string() + "."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Opened(false), "");
}
