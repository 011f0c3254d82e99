/*
 * Tests the message box, shell execute and service control layers. Message boxes go through a
 * replaceable handler whose default answers each button set's default button, and ShellExecuteA
 * starts the desktop opener xdg-open or a terminal editor named by VISUAL. The ShellTest fixture
 * puts a script named xdg-open first on PATH that writes its arguments to a file.
 * RecordedArguments waits for that file and then deletes it, so each call's arguments are read
 * once. A service counts as installed while its key exists, which the last test sets and clears.
 */
#include "platform/registry/Registry.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ServiceControl.h"
#include "platform/win32/ShellExecute.h"
#include "platform/win32/SystemMessage.h"
#include "tests/platform_core/PlatformRoot.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
TEST(MessageBox, TheInstalledHandlerShowsTheBoxAndTheDefaultAnswersTheDefaultButton)
{
    std::vector<std::string> shown;
    // The replacing handler receives the boxes shown while it is installed; SetMessageBoxHandler
    // hands back the handler it replaced so the end of this block can put it back.
    MessageBoxHandler previous = SetMessageBoxHandler(
        [&](void*, const std::string& text, const std::string& caption, UINT type)
        {
            // The 262160 expected below is MB_TOPMOST (0x40000) plus MB_ICONERROR (0x10), written
            // in decimal.
            shown.push_back(caption + "|" + text + "|" + std::to_string(type));
            return IDNO;
        });
    EXPECT_EQ(
        MessageBoxA(nullptr, "Fatal error in VYR module !", "VYRDisclaimer Devoz", MB_TOPMOST | MB_ICONERROR),
        IDNO);
    // Null text and caption reach the handler as an empty text and the caption Error, as the
    // second expected entry shows.
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDNO);
    EXPECT_EQ(shown, (std::vector<std::string>{"VYRDisclaimer Devoz|Fatal error in VYR module !|262160",
                                               "Error||0"}));
    SetMessageBoxHandler(previous);

    // Each type maps to the answer of its default button; MB_DEFBUTTON3 on a two-button box falls
    // back to the first button, so MB_YESNO | MB_DEFBUTTON3 answers IDYES.
    const std::vector<std::pair<UINT, int>> defaults = {
        {MB_OK | MB_ICONHAND, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const auto& [type, answer] : defaults)
        EXPECT_EQ(DefaultMessageBoxAnswer(type), answer) << type;
    // With the earlier handler restored, the box prints caption and text to standard error and
    // answers the default button, here IDNO from MB_DEFBUTTON2.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: text\n");
}

// Makes standard input a pseudo terminal for the scope, as when a program runs in a terminal.
class CStandardInputOnTerminal
{
public:
    // Each step needs the one before: grantpt and unlockpt must succeed before the slave named by
    // ptsname can be opened. If any step fails, m_slave stays -1 and standard input is left as it
    // was. O_NOCTTY keeps the test process from taking either side as its controlling terminal.
    CStandardInputOnTerminal()
    {
        m_saved = dup(STDIN_FILENO);
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
        if (m_slave >= 0)
            dup2(m_slave, STDIN_FILENO);
    }
    ~CStandardInputOnTerminal()
    {
        // Standard input is put back first, then each descriptor that was opened is closed,
        // skipping those left at -1.
        dup2(m_saved, STDIN_FILENO);
        for (int fd : {m_saved, m_slave, m_master})
            if (fd >= 0)
                close(fd);
    }
    CStandardInputOnTerminal(const CStandardInputOnTerminal&) = delete;
    CStandardInputOnTerminal& operator=(const CStandardInputOnTerminal&) = delete;

private:
    // The descriptor that standard input had before the constructor ran, kept so the destructor
    // can restore it.
    int m_saved = -1;
    int m_master = -1;
    int m_slave = -1;
};

// A stand-in for the desktop's opener and the user's editor: records its arguments, one a line.
class ShellTest : public PlatformRootTest
{
protected:
    void SetUp() override
    {
        PlatformRootTest::SetUp();
        // The script writes a temporary file and renames it, so m_record only appears once all
        // arguments are in it and RecordedArguments never reads a half-written list.
        m_record = Root() / "arguments.txt";
        const std::filesystem::path script = Root() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                              << m_record.string() << ".tmp\"\nmv \"" << m_record.string() << ".tmp\" \""
                              << m_record.string() << "\"\n";
        // owner_all makes the script executable; PATH gets the test root first, so this script is
        // found before any installed xdg-open.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        m_path = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
        setenv("PATH", (Root().string() + ":" + m_path).c_str(), 1);
        // Cleared so the edit verb does not reach the user's own editor; tests that need an editor
        // set VISUAL themselves.
        unsetenv("VISUAL");
        unsetenv("EDITOR");
    }
    void TearDown() override
    {
        // Restores PATH as SetUp found it, also after a test that replaced it entirely.
        setenv("PATH", m_path.c_str(), 1);
        PlatformRootTest::TearDown();
    }

    // The arguments the started program received; waits for it to finish writing them.
    std::vector<std::string> RecordedArguments()
    {
        // Polls every 20 ms for at most 1000 rounds, about 20 seconds, because the opener may
        // still be writing after ShellExecuteA returns; a file that never appears yields an empty
        // list.
        for (int i = 0; i < 1000 && !std::filesystem::exists(m_record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream file(m_record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        // Deleted so the next call waits for the next program's record instead of reading this one
        // again.
        std::filesystem::remove(m_record);
        return lines;
    }

    std::filesystem::path m_record;
    std::string m_path;
};

TEST_F(ShellTest, OpenAndEditPassThePathAsOneArgumentWithoutAShell)
{
    // The name holds a semicolon, $HOME, backticks and quotes; the record equals the path as one
    // line, so nothing split or expanded it.
    const std::filesystem::path file = Root() / "Templates; rm -rf $HOME `id` 'x'.txt";
    std::ofstream(file) << "template";
    EXPECT_GT(ShellExecuteA(nullptr, "open", file.string().c_str(), nullptr, nullptr, SW_SHOW), 32);
    EXPECT_EQ(RecordedArguments(), std::vector<std::string>{file.string()});

    EXPECT_GT(ShellExecuteA(nullptr, "open", "https://example.com/notes?int=1&name=VYRDisclaimer%20Agent",
                            nullptr, nullptr, SW_SHOWNORMAL),
              32);
    EXPECT_EQ(RecordedArguments(),
              std::vector<std::string>{"https://example.com/notes?int=1&name=VYRDisclaimer%20Agent"});

    // VISUAL is a program followed by an argument; with a terminal on standard input, the edit
    // verb runs it with the file appended, giving --wait and then the path.
    setenv("VISUAL", ((Root() / "xdg-open").string() + " --wait").c_str(), 1);
    {
        // The terminal is undone at the end of this block, before the record is read.
        CStandardInputOnTerminal terminal;
        EXPECT_GT(ShellExecuteA(nullptr, "edit", file.string().c_str(), nullptr, nullptr, SW_SHOW), 32);
    }
    EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"--wait", file.string()}));
}

TEST_F(ShellTest, EditWithoutTerminalOpensTheDesktopsHandlerNotATerminalEditor)
{
    const std::filesystem::path file = Root() / "template.htm";
    std::ofstream(file) << "<html></html>";
    // VISUAL names a program that does not exist and standard input is /dev/null, not a terminal;
    // the edit still succeeds and the record holds only the file, so the desktop opener was used.
    setenv("VISUAL", "/nonexistent/vi", 1);
    const int savedInput = dup(STDIN_FILENO);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    const intptr_t result = ShellExecuteA(nullptr, "edit", file.string().c_str(), nullptr, nullptr, SW_SHOW);
    // Standard input is restored right after the call, before any expectation runs.
    dup2(savedInput, STDIN_FILENO);
    close(devNull);
    close(savedInput);
    EXPECT_GT(result, 32);
    EXPECT_EQ(RecordedArguments(), std::vector<std::string>{file.string()});
}

TEST_F(ShellTest, FailuresAreShellCodesAndTheLastError)
{
    const std::string missing = (Root() / "missing.html").string();
    EXPECT_EQ(ShellExecuteA(nullptr, "open", missing.c_str(), nullptr, nullptr, SW_SHOW), SE_ERR_FNF);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    const std::string present = (Root() / "xdg-open").string();
    // An existing file with the print verb gives no association.
    EXPECT_EQ(ShellExecuteA(nullptr, "print", present.c_str(), nullptr, nullptr, SW_SHOW), SE_ERR_NOASSOC);
    EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
    // No xdg-open: the last error is the code whose text says so, not the shell's result.
    setenv("PATH", "/nonexistent", 1);
    // Cleared first so the check below shows that ShellExecuteA set the error itself.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(ShellExecuteA(nullptr, "open", present.c_str(), nullptr, nullptr, SW_SHOW), SE_ERR_NOASSOC);
    EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
    EXPECT_EQ(FormatSystemMessage(GetLastError()),
              "No application is associated with the specified file for this operation.\r\n");

    std::vector<ShellExecuteRequest> requests;
    ShellExecuteHandler previous = SetShellExecuteHandler(
        [&](const ShellExecuteRequest& request)
        {
            requests.push_back(request);
            return SHELL_EXECUTE_SUCCESS;
        });
    // The handler answers even for a missing file, so the request reaches it before any existence
    // check; a null verb arrives as open and the show value arrives unchanged.
    EXPECT_EQ(ShellExecuteA(nullptr, nullptr, missing.c_str(), nullptr, nullptr, SW_SHOWDEFAULT),
              SHELL_EXECUTE_SUCCESS);
    SetShellExecuteHandler(previous);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].verb, "open");
    EXPECT_EQ(requests[0].show, SW_SHOWDEFAULT);

    // A directory counts as existing; an empty path does not.
    EXPECT_TRUE(PathFileExistsA(Root().string().c_str()));
    EXPECT_TRUE(PathFileExistsA(present.c_str()));
    EXPECT_FALSE(PathFileExistsA(missing.c_str()));
    EXPECT_FALSE(PathFileExistsA(""));
}

// A path of the system code page reaches the opener as the file system names the file.
TEST_F(ShellTest, CodePagePathsNameTheFileByItsCharacters)
{
    const std::filesystem::path file = Root() / "Übersicht €.txt";
    std::ofstream(file) << "text";
    // The same name as file, written in the system code page; the opener must receive the name as
    // it is stored on disk.
    const std::string inCodePage = Root().string() + "/\xDC"
                                                     "bersicht \x80.txt";
    EXPECT_TRUE(PathFileExistsA(inCodePage.c_str()));
    EXPECT_GT(ShellExecuteA(nullptr, "open", inCodePage.c_str(), nullptr, nullptr, SW_SHOW), 32);
    EXPECT_EQ(RecordedArguments(), std::vector<std::string>{file.string()});
}

// xdg-open's exit status is its answer: a failure is no association; one that keeps running has
// started a program that shows the file.
TEST_F(ShellTest, TheOpenersExitStatusIsItsAnswer)
{
    const std::filesystem::path file = Root() / "notes.txt";
    std::ofstream(file) << "notes";
    // Rewriting the existing file keeps the execute permission given in SetUp.
    const auto opener = [&](const std::string& body) {
        std::ofstream(Root() / "xdg-open") << "#!/bin/sh\n" << body << "\n";
    };
    // Exit status 3 and, below, 4 both become SE_ERR_NOASSOC with ERROR_NO_ASSOCIATION.
    opener("echo 'xdg-open: no method available' >&2; exit 3");
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOW), SE_ERR_NOASSOC);
    EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
    opener("exit 4");
    EXPECT_EQ(ShellExecuteA(nullptr, "open", "https://example.com/", nullptr, nullptr, SW_SHOW),
              SE_ERR_NOASSOC);
    opener("exit 0");
    EXPECT_GT(ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOW), 32);
    // A viewer in the foreground that does not end: the opener never answers.
    const std::filesystem::path pidFile = Root() / "viewer.pid";
    // exec keeps the shell's process id, so the id written from $$ is that of sleep; ShellExecuteA
    // reports success while sleep still runs, and the test kills it afterwards.
    opener("echo $$ > '" + pidFile.string() + "'; exec sleep 600");
    EXPECT_GT(ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOW), 32);
    pid_t viewer = 0;
    std::ifstream(pidFile) >> viewer;
    ASSERT_GT(viewer, 0);
    kill(viewer, SIGKILL);
}

using ServiceControlTest = PlatformRootTest;

TEST_F(ServiceControlTest, AServiceIsInstalledWhenItsKeyExists)
{
    // Lookup ignores case, a name with backslashes and .. does not reach another key, and an empty
    // name is not installed.
    EXPECT_FALSE(IsServiceInstalled("SmtpSvc"));
    ASSERT_TRUE(SetServiceInstalled("SmtpSvc", true));
    EXPECT_TRUE(IsServiceInstalled("SMTPSVC"));
    EXPECT_FALSE(IsServiceInstalled("SmtpSvc\\..\\Other"));
    EXPECT_FALSE(IsServiceInstalled(""));
    ASSERT_TRUE(SetServiceInstalled("SmtpSvc", false));
    EXPECT_FALSE(IsServiceInstalled("SmtpSvc"));
}
} // namespace
