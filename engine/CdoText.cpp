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
        if (message != nullptr)
            (message->*getter)(&text);
    }
    catch (...)
    {
        text.Reset();
    }
}
