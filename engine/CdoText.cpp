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
        if (message == nullptr)
            return {};
        CBstr text;
        (message->*getter)(&text);
        return text.Text();
    }
    catch (...)
    {
        return {};
    }
}
