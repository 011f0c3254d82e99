#include "engine/SMTPSinkProcessor.h"

namespace
{
constexpr DWORD kPropertyBufferSize = 256;
} // namespace

bool CSMTPSinkProcessor::HasRecipientWithoutProperty(IMailMsgProperties* message, CLog* /*log*/)
{
    IMailMsgRecipients* recipients = nullptr;
    HRESULT result = message->QueryInterface(IID_IMailMsgRecipients, reinterpret_cast<void**>(&recipients));
    if (FAILED(result) || recipients == nullptr)
        return false;

    bool withoutProperty = false;
    DWORD count = 0;
    if (SUCCEEDED(recipients->Count(&count)))
    {
        for (DWORD index = 0; index < count && !withoutProperty; ++index)
        {
            char address[kPropertyBufferSize] = {};
            recipients->GetStringA(index, MAILMSG_RCPT_ADDRESS_SMTP, kPropertyBufferSize - 1, address);
            char localDomain[kPropertyBufferSize] = {};
            if (FAILED(recipients->GetStringA(index, MAILMSG_RCPT_LOCAL_DOMAIN, kPropertyBufferSize - 1,
                                              localDomain)))
                withoutProperty = true;
        }
    }
    recipients->Release();
    return withoutProperty;
}
