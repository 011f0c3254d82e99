/*
 * Converts between the system code page and Qt's UTF-16 through the platform's multibyte
 * conversions.
 */
#include "configui/CodePageText.h"

#include "platform/win32/CodePage.h"

QString FromCodePage(const std::string& text)
{
    return QString::fromStdU16String(MultiByteToWide(text));
}

std::string ToCodePage(const QString& text)
{
    return WideToMultiByte(text.toStdU16String());
}
