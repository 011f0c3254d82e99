/*
 * Builds the message box text from the exception's own message, else the fallback string resource,
 * else a fixed English line, and shows it through the current platform, which may be a replaced
 * one.
 */
#include "configui/VYRMFCException.h"

#include "configui/CodePageText.h"
#include "configui/StringTable.h"
#include "configui/UiLanguageScope.h"
#include "configui/UiPlatform.h"

#include <QApplication>

#include <array>

int CVYRMFCException::ReportError(UINT style, UINT fallbackId) const
{
    std::array<char, 4096> buffer{};
    QString text;
    CUiLanguageScope language;
    if (GetErrorMessage(buffer.data(), static_cast<UINT>(buffer.size())))
        text = FromCodePage(buffer.data());
    else if (fallbackId != 0)
        text = LoadUiString(fallbackId);
    else
        text = QStringLiteral("No error message is available.");
    return CUiPlatform::Current().MessageBox(QApplication::activeWindow(), text, ApplicationName(), style);
}
