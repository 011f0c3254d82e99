/*
 * Converts between UTF-16 and the system ANSI code page, sizes UTF-16 text as UTF-8, and reads
 * message body properties so that an exception ends in an empty text. ReadBodyOrEmpty builds on
 * ReadBodyInto and copies the BSTR it fills.
 */
#include "engine/CdoText.h"

#include "engine/Bstr.h"
#include "platform/win32/CodePage.h"

std::string ToAnsi(std::u16string_view text)
{
    return WideToMultiByte(text, CP_ACP);
}

std::u16string ToWide(std::string_view text)
{
    return MultiByteToWide(text, CP_ACP);
}

std::size_t Utf8Size(std::u16string_view text)
{
    std::size_t size = 0;
    // Example: "aé€" gives 1 + 2 + 3 = 6 bytes.
    for (const char16_t unit : text)
        // A surrogate pair's four bytes are two for each of its units.
        size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : unit >= 0xD800 && unit <= 0xDFFF ? 2 : 3;
    return size;
}

std::u16string ReadBodyOrEmpty(IMessage* message, HRESULT (IMessage::*getter)(BSTR*))
{
    try
    {
        CBstr text;
        ReadBodyInto(message, getter, text);
        return text.Text();
    }
    catch (...)
    {
        return {};
    }
}

void ReadBodyInto(IMessage* message, HRESULT (IMessage::*getter)(BSTR*), CBstr& text)
{
    try
    {
        // A null message leaves the text untouched. Taking the text's address frees what it held
        // before the getter fills it.
        if (message != nullptr)
            (message->*getter)(&text);
    }
    catch (...)
    {
        text.Reset();
    }
}
