#pragma once
// The shell: its verbs "open" (the desktop's handler for the file or address: xdg-open) and
// "edit" (the user's editor: $VISUAL, else $EDITOR, when standard input is a terminal;
// else xdg-open), and the question whether a
// path exists. Programs are started directly, never through a shell: the path is passed as one
// argument and never parsed.

#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWDEFAULT = 10;

// Results of 32 or less are failures, as the shell answers; they are not Win32 codes.
constexpr intptr_t SE_ERR_FNF = 2;
constexpr intptr_t SE_ERR_PNF = 3;
constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr intptr_t SE_ERR_OOM = 8;
constexpr intptr_t SE_ERR_NOASSOC = 31;
// The answer of a start that succeeded.
constexpr intptr_t SHELL_EXECUTE_SUCCESS = 42;

struct ShellExecuteRequest
{
    void* owner;      // the owner window as given (may be nullptr)
    std::string verb; // "open" when the caller gave none
    std::string file; // the path or address, as given
    std::string parameters;
    std::string directory;
    int show;
};

// A handler starts the request and answers as ShellExecuteA does. Tests install a recorder.
using ShellExecuteHandler = std::function<intptr_t(const ShellExecuteRequest& request)>;
// Installs the handler for the process and returns the one before; an empty handler restores
// the default, which starts the programs named above.
ShellExecuteHandler SetShellExecuteHandler(ShellExecuteHandler handler);

// Starts the verb on the file. The program that shows it is not waited for, but xdg-open's answer
// is, for a few seconds at most (see ShellExecute.cpp). A result
// above 32 is success; otherwise the result is the shell's code (SE_ERR_FNF for a missing file,
// SE_ERR_NOASSOC for an unknown verb, when no program could be started or when xdg-open answers
// that no program can show the file) and the thread's last
// error is set to the Win32 code of the failure (ERROR_NO_ASSOCIATION for SE_ERR_NOASSOC): that
// code, not the result, has the system text to show. An address with a scheme ("https://...", "mailto:...")
// is handed on as it is; any other file must exist. Parameters are not supported (the system passes none): a
// request with parameters fails with SE_ERR_NOASSOC.
intptr_t ShellExecuteA(void* owner, const char* verb, const char* file, const char* parameters,
                       const char* directory, int show);

// TRUE when a file or folder exists at the path.
BOOL PathFileExistsA(const char* path);
