#pragma once
// A failure inside the directory layer: the result code that the calling interface returns and a
// text for the administrator (never holding a secret).

#include "platform/win32/WinTypes.h"

#include <stdexcept>
#include <string>

class CDirectoryError : public std::runtime_error
{
public:
    // Known: the failure was already reported (a bind refused while the directory is given up).
    CDirectoryError(HRESULT result, const std::string& text, bool known = false);

    HRESULT Result() const { return m_result; }
    bool IsKnown() const { return m_known; }

private:
    HRESULT m_result;
    bool m_known;
};

// A service has no one to show a failure to: the reason goes to the standard error stream, which
// the service's journal keeps, once per failure. An object that does not exist is an answer of a
// working directory, not a failure: a sender's manager or delegate that is gone is left out
// without a message for every mail. Every failure becomes the thread's last directory error
// (ADsGetLastError).
void ReportDirectoryFailure(const std::string& action, const CDirectoryError& error);
