/*
 * Sets the thread's UI language for a scope's lifetime and restores the previous one when the
 * scope ends. SystemText opens such a scope, so error texts come out in the interface's language.
 */
#include "configui/UiLanguageScope.h"

#include "configui/CodePageText.h"
#include "configui/UiPlatform.h"

namespace
{
LANGID InterfaceLanguage()
{
    const WORD primary = CUiPlatform::Current().IsUserLanguageEnglish() ? LANG_ENGLISH : LANG_GERMAN;
    return MAKELANGID(primary, SUBLANG_DEFAULT);
}
} // namespace

CUiLanguageScope::CUiLanguageScope() : m_previous(GetThreadUILanguage())
{
    SetThreadUILanguage(InterfaceLanguage());
}

CUiLanguageScope::~CUiLanguageScope()
{
    SetThreadUILanguage(m_previous);
}

QString CUiLanguageScope::SystemText(DWORD code)
{
    CUiLanguageScope language;
    return FromCodePage(FormatSystemMessage(code)).trimmed();
}
