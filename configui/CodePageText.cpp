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

std::string LowerCaseInCodePage(const std::string& text)
{
    // Through UTF-16: every letter of the code page has its lower-case form in the same page.
    return ToCodePage(FromCodePage(text).toLower());
}
