#pragma once
// The system's own texts (the texts of error codes from files, the shell and the directory) in
// the interface's language: while a scope lives, the thread's UI language is the interface's
// (English when the user reads English, else German), so that every system text built
// meanwhile, also inside an exception's report, reads as the interface around it.

#include "platform/win32/SystemMessage.h"

#include <QString>

class CUiLanguageScope
{
public:
    CUiLanguageScope();
    ~CUiLanguageScope();
    CUiLanguageScope(const CUiLanguageScope&) = delete;
    CUiLanguageScope& operator=(const CUiLanguageScope&) = delete;

    // The system text of the code in the interface's language, without its line break.
    static QString SystemText(DWORD code);

private:
    LANGID m_previous;
};
