#include "platform/win32/ShellExecute.h"

#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ReplaceableHandlerT.h"
#include "platform/win32/SystemMessage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
// Programs started earlier, reaped when they have ended so that none stays a zombie.
class CStartedPrograms
{
public:
    void Add(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        m_pids.push_back(pid);
    }
    void ReapEnded()
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_pids, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
    }

private:
    std::mutex m_mutex;
    std::vector<pid_t> m_pids;
};

CStartedPrograms& StartedPrograms()
{
    static CStartedPrograms programs;
    return programs;
}

// "https://...", "mailto:...": a scheme of two or more characters, so that "C:\x" is no address.
bool IsAddress(const std::string& file)
{
    const std::size_t colon = file.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(file[0])))
        return false;
    return std::all_of(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                                  c == '.';
                       });
}

// The user's editor command, split at blanks (it is the user's own setting, like "code -w");
// empty when none is set. $VISUAL and $EDITOR usually name terminal editors, which would start
// invisibly without a terminal: they are used only when standard input is one, else the
// desktop's handler opens a window.
std::vector<std::string> EditorCommand()
{
    if (!isatty(STDIN_FILENO))
        return {};
    for (const char* name : {"VISUAL", "EDITOR"})
    {
        const char* value = std::getenv(name);
        if (value == nullptr)
            continue;
        std::istringstream words(value);
        std::vector<std::string> command;
        for (std::string word; words >> word;)
            command.push_back(word);
        if (!command.empty())
            return command;
    }
    return {};
}

// xdg-open answers with its exit status: 0 when a program shows the file, 2 when the file is
// missing, another code when no program could. On a desktop it hands the file over and ends at
// once; without one it runs the program itself and ends with it. So its answer is awaited only
// this long: still running then, it has started a program that shows the file.
constexpr auto kOpenerAnswerTime = std::chrono::seconds(3);
constexpr auto kOpenerPollInterval = std::chrono::milliseconds(10);
constexpr int kOpenerFileMissing = 2;

intptr_t AwaitOpenerAnswer(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + kOpenerAnswerTime;
    for (;;)
    {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
        {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return SHELL_EXECUTE_SUCCESS;
            return WIFEXITED(status) && WEXITSTATUS(status) == kOpenerFileMissing ? SE_ERR_FNF
                                                                                  : SE_ERR_NOASSOC;
        }
        if (ended < 0 && errno != EINTR)
            return SHELL_EXECUTE_SUCCESS;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            StartedPrograms().Add(pid);
            return SHELL_EXECUTE_SUCCESS;
        }
        std::this_thread::sleep_for(kOpenerPollInterval);
    }
}

intptr_t Start(std::vector<std::string> command, const std::string& directory, bool awaitAnswer)
{
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error == ENOMEM ? SE_ERR_OOM : SE_ERR_NOASSOC;
    if (awaitAnswer)
        return AwaitOpenerAnswer(pid);
    StartedPrograms().Add(pid);
    return SHELL_EXECUTE_SUCCESS;
}

intptr_t StartVerb(const ShellExecuteRequest& request)
{
    StartedPrograms().ReapEnded();
    const bool edit = EqualsIgnoringAsciiCase(request.verb, "edit");
    if ((!edit && !EqualsIgnoringAsciiCase(request.verb, "open")) || !request.parameters.empty())
        return SE_ERR_NOASSOC;
    if (request.file.empty())
        return SE_ERR_FNF;
    std::string argument = CodePagePathToFileSystem(request.file);
    if (!IsAddress(argument))
    {
        if (!PathFileExistsA(request.file.c_str()))
            return SE_ERR_FNF;
        // A path is one argument: one that starts with "-" must not be read as an option.
        if (argument.front() == '-')
            argument = "./" + argument;
    }
    std::vector<std::string> command = edit ? EditorCommand() : std::vector<std::string>();
    // The user's own editor runs in the terminal and is not asked for an answer.
    const bool opener = command.empty();
    if (opener)
        command = {"xdg-open"};
    command.push_back(argument);
    return Start(std::move(command), CodePagePathToFileSystem(request.directory), opener);
}

CReplaceableHandlerT<ShellExecuteHandler>& Slot()
{
    static CReplaceableHandlerT<ShellExecuteHandler> slot(StartVerb);
    return slot;
}

// The last error of a failed start: the shell's codes for a missing file or path, refused access
// and missing memory are the Win32 codes themselves; "no association" has a code of its own.
DWORD LastErrorOfResult(intptr_t result)
{
    return result == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION : static_cast<DWORD>(result);
}

std::string TextOrEmpty(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}
} // namespace

ShellExecuteHandler SetShellExecuteHandler(ShellExecuteHandler handler)
{
    return Slot().Replace(std::move(handler));
}

intptr_t ShellExecuteA(void* owner, const char* verb, const char* file, const char* parameters,
                       const char* directory, int show)
{
    ShellExecuteRequest request{owner,
                                verb == nullptr || *verb == '\0' ? std::string("open") : std::string(verb),
                                TextOrEmpty(file),
                                TextOrEmpty(parameters),
                                TextOrEmpty(directory),
                                show};
    const ShellExecuteHandler handler = Slot().Current();
    const intptr_t result = handler(request);
    if (result <= 32)
        SetLastError(LastErrorOfResult(result));
    return result;
}

BOOL PathFileExistsA(const char* path)
{
    struct stat status
    {
    };
    return path != nullptr && *path != '\0' && stat(CodePagePathToFileSystem(path).c_str(), &status) == 0
               ? TRUE
               : FALSE;
}
