#include "platform/smtpsvc/MessageTransport.h"

#include "platform/com/ComPtrT.h"

#include <limits>

CMessageTransport::CMessageTransport(LONG instance) : m_event(instance) {}

bool CMessageTransport::Takes(std::size_t size, std::vector<std::string>& problems)
{
    if (size < std::numeric_limits<DWORD>::max())
        return true;
    problems.push_back("the message is too large for the service (4 GiB or more)");
    return false;
}

bool CMessageTransport::Transport(std::string content, const CPickupEnvelope& envelope, std::string& result,
                                  std::vector<std::string>& problems)
{
    if (!Takes(content.size(), problems))
        return false;
    const CComPtrT<CMailMessage> message = CComPtrT<CMailMessage>::Attach(
        m_categorizer.Categorize(std::move(content), envelope.sender, envelope.recipients));
    m_event.Fire(static_cast<IMailMsgProperties*>(message.Get()), problems);
    result = message->MoveContentOut();
    return true;
}
