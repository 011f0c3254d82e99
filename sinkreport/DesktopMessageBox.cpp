/*
 * Sends every message box of the process to standard error, converted from the system code page to
 * UTF-8, and additionally shows it in a Qt dialog when DISPLAY or WAYLAND_DISPLAY is set to a
 * non-empty value. Install registers Show as the handler. Show writes the console line, then
 * ShowOnDesktop forks a child that runs the dialog in RunBox while the parent waits for it. The
 * answer returned depends only on the box type, never on what the user clicked.
 */
#include "sinkreport/DesktopMessageBox.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

void CDesktopMessageBox::Install()
{
    SetMessageBoxHandler(&CDesktopMessageBox::Show);
}

int CDesktopMessageBox::Show(void*, const std::string& text, const std::string& caption, UINT type)
{
    // The console reads UTF-8; the texts are of the system code page.
    std::fprintf(stderr, "%s: %s\n", AnsiToUtf8(caption).c_str(), AnsiToUtf8(text).c_str());
    // Flushing before fork ensures the console line is out before the dialog appears and is not
    // held in a buffer the child inherits.
    std::fflush(stderr);
    if (HasDesktop())
        ShowOnDesktop(text, caption, type);
    // Computed from the type alone; the dialog offers only OK and reports nothing back to the
    // parent.
    return DefaultMessageBoxAnswer(type);
}

bool CDesktopMessageBox::HasDesktop()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
            return true;
    return false;
}

void CDesktopMessageBox::ShowOnDesktop(const std::string& text, const std::string& caption, UINT type)
{
    // If fork fails, only the console line is shown. The child runs RunBox, which ends with _exit
    // and never returns here.
    const pid_t child = fork();
    if (child == 0)
        RunBox(text, caption, type);
    if (child < 0)
        return;
    int status = 0;
    // Waiting again after EINTR keeps a signal from letting the tool continue while the box is
    // still open.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
}

void CDesktopMessageBox::RunBox(const std::string& text, const std::string& caption, UINT type)
{
    // A desktop that cannot be reached makes Qt end the process: quietly, without a core file;
    // the message is on the console already.
    const rlimit noCore{0, 0};
    // Only the child's limits and standard error change; the parent keeps its own.
    setrlimit(RLIMIT_CORE, &noCore);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0)
        dup2(quiet, STDERR_FILENO);
    // QApplication keeps references to argc and argv, so both must outlive it, and argv must be
    // mutable char*.
    int argc = 1;
    char name[] = "VYRReportRegisteredSinks";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // Icon bits outside the four handled values show no icon.
    const UINT icon = type & MB_ICONMASK;
    QMessageBox box(icon == MB_ICONHAND          ? QMessageBox::Critical
                    : icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
                    : icon == MB_ICONQUESTION    ? QMessageBox::Question
                    : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                                 : QMessageBox::NoIcon,
                    QString::fromStdU16String(MultiByteToWide(caption)),
                    QString::fromStdU16String(MultiByteToWide(text)), QMessageBox::Ok);
    box.exec();
    // _exit skips atexit handlers and the static destructors inherited from the parent, so only
    // the parent runs them.
    _exit(0);
}
