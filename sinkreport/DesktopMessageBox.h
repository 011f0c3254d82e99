#pragma once
// The report tool's message boxes. A program started from a desktop's launcher has no console
// that anybody reads, so each message goes to the console as before and, when a desktop is
// there, into a box as well.

#include "platform/win32/WinTypes.h"

#include <string>

class CDesktopMessageBox
{
public:
    // Makes the message boxes of the process show on the console and the desktop.
    static void Install();

private:
    static int Show(void* owner, const std::string& text, const std::string& caption, UINT type);
    static bool HasDesktop();
    // The box itself runs in a child process: a desktop that cannot be reached ends the child,
    // never the tool, and the tool waits until the box is closed.
    static void ShowOnDesktop(const std::string& text, const std::string& caption, UINT type);
    [[noreturn]] static void RunBox(const std::string& text, const std::string& caption, UINT type);
};
