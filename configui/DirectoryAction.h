#pragma once
// One administrator action that asks the directory (a picker filling its list, a preview). It
// shows the wait cursor while it lives. The directory layer bounds every call by its time
// limit; the action stops at the first answer that says the directory cannot be reached and
// shows one stop box naming the directory's address and the cause, so that no action keeps
// the administrator waiting for one limit per call.

#include "configui/WaitCursor.h"
#include "platform/win32/WinTypes.h"

class QWidget;

class CDirectoryAction
{
public:
    explicit CDirectoryAction(QWidget* owner);

    // True when the action may go on after a directory call with this result. False when the
    // result says the directory cannot be reached: the box is then shown (once per action).
    bool Check(HRESULT result);
    bool IsStopped() const { return m_stopped; }

    // Whether a result of the directory layer means that the directory cannot be reached.
    static bool IsUnreachable(HRESULT result);

private:
    CWaitCursor m_waitCursor;
    QWidget* m_owner;
    bool m_stopped = false;
};
