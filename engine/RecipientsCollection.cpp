#include "engine/RecipientsCollection.h"

#include "common/VYRException.h"
#include "platform/win32/AsciiText.h"

namespace
{
constexpr DWORD kAddressBufferSize = 256;
} // namespace

void CRecipientsCollection::Load(IMailMsgProperties* message)
{
    IMailMsgRecipients* recipients = nullptr;
    HRESULT result = message->QueryInterface(IID_IMailMsgRecipients, reinterpret_cast<void**>(&recipients));
    if (FAILED(result) || recipients == nullptr)
        throw CVYROLEException(static_cast<DWORD>(result), "Failed to query recipients list.", __FILE__,
                               __LINE__);

    DWORD count = 0;
    if (SUCCEEDED(recipients->Count(&count)))
    {
        for (DWORD index = 0; index < count; ++index)
        {
            char buffer[kAddressBufferSize] = {};
            recipients->GetStringA(index, MAILMSG_RCPT_ADDRESS_SMTP, kAddressBufferSize - 1, buffer);
            // SMTP addresses are ASCII; folding only A to Z leaves every other byte, and so the
            // lead and trail bytes of any code page, as they are.
            m_addresses.push_back(ToLowerAscii(buffer));
        }
    }
    recipients->Release();
}

std::string CRecipientsCollection::Join(const std::string& separator) const
{
    std::string joined;
    for (std::size_t i = 0; i < m_addresses.size(); ++i)
    {
        if (i != 0)
            joined += separator;
        joined += m_addresses[i];
    }
    return joined;
}
