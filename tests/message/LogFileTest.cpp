/*
 * Tests of the log writer. A test log fixes the file, header and time prefix, so each test can
 * compare the whole file text with one expected string. A fixture gives every test a fresh folder
 * named after the process. The tests cover line formatting, when the header is written, lines
 * without an open file, exception lines and writes from many threads. The last two tests cover the
 * module's own log: its file name, its header with the registered CDO library, and the one shared
 * object.
 */
#include "smtpsink/LogFile.h"

#include "platform/registry/Registry.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// A log with a fixed file, header and time prefix, so that lines can be compared whole.
class CTestLog : public CVYRReportFile2T<FreeThreadedModel>
{
public:
    explicit CTestLog(fs::path path) : m_path(std::move(path)) {}
    std::string GetFileName() const override { return m_path.string(); }
    std::string GetHeader() const override { return "HEADER\n"; }
    std::string GetTimePrefix() const override { return "T "; }
    // Public so that a test can point the log at a different file between opens.
    fs::path m_path;
};

class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps test processes that run at the same time apart;
        // TearDown removes the folder whole.
        m_folder = fs::temp_directory_path() / ("vyr-log-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        m_path = m_folder / "test.log";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string FileText() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFile(const std::string& text) const { std::ofstream(m_path, std::ios::binary) << text; }

    fs::path m_folder;
    fs::path m_path;
};

// Open puts an empty line after the header. CR and LF each become one blank, so "one\r\ntwo" is
// written as "one  two", and a null text still writes its prefix.
TEST_F(LogFileTest, WritesEachLineWithPrefixesAndLineBreaksAsBlanks)
{
    CTestLog log(m_path);
    ASSERT_EQ(log.Open(TRUE, nullptr), TRUE);
    log.Info("one\r\ntwo");
    log.Error("bad");
    log.InfoFormat("%s=%d", "count", 5);
    log.ErrorFormat("\t%s", "tabbed\nline");
    log.Info(nullptr);
    EXPECT_EQ(FileText(),
              "HEADER\n\nT Info: one  two\nT Error: bad\nT Info: count=5\nT Error: \ttabbed line\n"
              "T Info: \n");
}

// Appending to an existing file adds no header. Opening with TRUE empties the file, so only the
// third line stays, under a new header.
TEST_F(LogFileTest, OpenWritesTheHeaderOnlyForANewOrEmptiedFile)
{
    {
        CTestLog log(m_path); // missing file, appending: created with header
        ASSERT_EQ(log.Open(FALSE, nullptr), TRUE);
        log.Info("first");
    }
    EXPECT_EQ(FileText(), "HEADER\n\nT Info: first\n");
    {
        CTestLog log(m_path); // existing file, appending: no header
        ASSERT_EQ(log.Open(FALSE, nullptr), TRUE);
        log.Info("second");
        // Open on an open log writes nothing.
        EXPECT_EQ(log.Open(TRUE, nullptr), TRUE);
        EXPECT_TRUE(log.IsOpen());
    }
    EXPECT_EQ(FileText(), "HEADER\n\nT Info: first\nT Info: second\n");
    {
        CTestLog log(m_path); // truncating: emptied, header again
        ASSERT_EQ(log.Open(TRUE, nullptr), TRUE);
        log.Info("third");
    }
    EXPECT_EQ(FileText(), "HEADER\n\nT Info: third\n");
}

// The error flag follows Error calls, not writes. A failed Open returns FALSE, and a successful
// Open clears the flag again.
TEST_F(LogFileTest, LinesWithoutAnOpenFileAreDroppedAndLoggingResumesAfterOpen)
{
    CTestLog log(m_folder / "missing" / "test.log");
    EXPECT_FALSE(log.IsErrorWritten());
    log.Error("dropped");
    EXPECT_TRUE(log.IsErrorWritten()); // also when nothing was written
    EXPECT_EQ(log.Open(TRUE, nullptr), FALSE);
    log.Info("dropped too");

    log.m_path = m_path; // the file is back
    ASSERT_EQ(log.Open(TRUE, nullptr), TRUE);
    EXPECT_FALSE(log.IsErrorWritten());
    log.Info("after");
    log.Close();
    // Lines written between this close and the next open do not appear in the expected text.
    log.Close(); // a second close leaves the stream failed ...
    log.Info("while closed");
    ASSERT_EQ(log.Open(FALSE, nullptr), TRUE); // ... which the next open clears
    log.Info("again");
    EXPECT_EQ(FileText(), "HEADER\n\nT Info: after\nT Info: again\n");
}

// The 300-character message is cut to 254 characters, and only the last part of the path names the
// file.
TEST_F(LogFileTest, LogExceptionCutsTheMessageAndNamesTheFileWithoutFolder)
{
    CTestLog log(m_path);
    ASSERT_EQ(log.Open(TRUE, nullptr), TRUE);
    log.LogException(CVYRTextException(std::string(300, 'm'), "/src/engine/SMTPSinkProcessor.cpp", 78));
    EXPECT_EQ(FileText(),
              "HEADER\n\nT Error: " + std::string(254, 'm') + ", File: SMTPSinkProcessor.cpp, Line: 78\n");
}

// Each thread pads its line with 200 copies of its own letter ('a' + t). A line that mixes two
// threads fails the regex, or pairs a letter with the wrong thread number.
TEST_F(LogFileTest, LinesFromManyThreadsNeverInterleave)
{
    CTestLog log(m_path);
    ASSERT_EQ(log.Open(TRUE, nullptr), TRUE);
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&log, t]
            {
                for (int i = 0; i < kLines; ++i)
                    log.InfoFormat("thread %d line %d %s", t, i, std::string(200, char('a' + t)).c_str());
            });
    for (std::thread& thread : threads)
        thread.join();
    std::istringstream text(FileText());
    std::string line;
    // Skips the header line and the empty line after it.
    std::getline(text, line);
    std::getline(text, line);
    // The backreference makes all 200 letters equal to the first one.
    const std::regex whole("T Info: thread (\\d) line \\d+ ([a-h])\\2{199}");
    int count = 0;
    while (std::getline(text, line))
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        EXPECT_EQ(match[2].str()[0], 'a' + std::stoi(match[1].str()));
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

// The root is set through the environment before the log is made. The header is matched by a regex
// whose two groups catch the CDO library's path and its version.
TEST(LogFileHeaderTest, NamesTheLogBesideTheModuleAndFormatsTheHeader)
{
    const fs::path root = fs::temp_directory_path() / ("vyr-logroot-" + std::to_string(::getpid()));
    fs::create_directories(root);
    ::setenv("VYR_PLATFORM_ROOT", root.c_str(), 1);

    CLogFile log;
    const std::string fileName = log.GetFileName();
    EXPECT_EQ(fs::path(fileName).filename(), "VYRDisclaimer.log");
    EXPECT_EQ(fs::path(fileName).parent_path(), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_TRUE(std::regex_match(log.GetTimePrefix(),
                                 std::regex("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d : ")));

    const std::regex header(std::string(61, '-') +
                            "\nVYRDisclaimer Devoz \\d+\\.\\d+\\.\\d+ log file\\.\n"
                            "All lines are prefixed with time of event occurence\\.\n"
                            "(.*) version: (.*)\n"
                            "Error lines contain ERROR keyword after time stamp\\.\n" +
                            std::string(62, '-') + "\n");
    std::smatch match;
    std::string text = log.GetHeader();
    ASSERT_TRUE(std::regex_match(text, match, header)) << text;
    // Both groups are empty while no library is registered.
    EXPECT_EQ(match[1].str(), ""); // no CDO library registered: path and version empty
    EXPECT_EQ(match[2].str(), "");

    const fs::path cdo = root / "cdo.so";
    std::ofstream(cdo) << "no version record";
    {
        CRegistryKey key;
        ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, CLogFile::kCdoServerKey), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("", cdo.string()), ERROR_SUCCESS);
    }
    text = log.GetHeader();
    ASSERT_TRUE(std::regex_match(text, match, header)) << text;
    EXPECT_EQ(match[1].str(), cdo.string());
    EXPECT_EQ(match[2].str(), "0.0.0.0");

    // Registered as its own bytes, as the registration writes module paths: a folder name outside
    // the system code page still names the library.
    const fs::path foreign = root /
                             "\xC5\x81\xC3\xB3"
                             "d\xC5\xBA" /
                             "cdo.so"; // "Łódź" in UTF-8
    fs::create_directories(foreign.parent_path());
    fs::copy_file(cdo, foreign);
    {
        CRegistryKey key;
        ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, CLogFile::kCdoServerKey), ERROR_SUCCESS);
        // The path is stored as a wide string, converted from the file system bytes. The header
        // must then give back the same UTF-8 bytes.
        ASSERT_EQ(key.SetWideString("", FileSystemPathToWide(foreign.string())), ERROR_SUCCESS);
    }
    text = log.GetHeader();
    ASSERT_TRUE(std::regex_match(text, match, header)) << text;
    EXPECT_EQ(match[1].str(), foreign.string());
    EXPECT_EQ(match[2].str(), "0.0.0.0");
    fs::remove_all(root);
}

// Two threads ask for the log at the same time and must get the same pointer.
TEST(LogFileHeaderTest, GetLogFileGivesOneObjectToEveryThread)
{
    CLogFile* first = nullptr;
    CLogFile* second = nullptr;
    std::thread a([&] { first = GetLogFile(); });
    std::thread b([&] { second = GetLogFile(); });
    a.join();
    b.join();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
}
} // namespace
