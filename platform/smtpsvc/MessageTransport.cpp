/*
 * Carries one message through the service: a size check, a read of the local domains and the
 * enabled bindings, categorization into a message object, the post-categorize event, and the
 * content taken back. A fault in the service's own state is both logged and added to problems, and
 * stops the message before any sink runs.
 */
#include "platform/smtpsvc/MessageTransport.h"

#include "platform/com/ComError.h"
#include "platform/com/ComPtrT.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/ServiceLog.h"
#include "platform/win32/SystemMessage.h"

#include <limits>

namespace
{
std::string WithoutLineEnd(std::string text)
{
    // System message text ends with a line end; stripping it lets the text sit inside a sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Said on standard error by the caller and in the log here: the sinks, which would log it, do
// not run.
void ReportFault(const std::string& text, std::vector<std::string>& problems)
{
    problems.push_back(text);
    CServiceLog::Error(text);
}
} // namespace

CMessageTransport::CMessageTransport(LONG instance) : m_event(instance) {}

bool CMessageTransport::Takes(std::size_t size, std::vector<std::string>& problems)
{
    // The message object keeps content sizes in a DWORD; a size equal to the largest DWORD is
    // refused too.
    if (size < std::numeric_limits<DWORD>::max())
        return true;
    problems.push_back("the message is too large for the service (4 GiB or more)");
    return false;
}

bool CMessageTransport::ReadServiceState(std::vector<std::string>& localDomains,
                                         std::vector<std::string>& problems)
{
    if (const LONG error = m_categorizer.LocalDomains(localDomains); error != ERROR_SUCCESS)
    {
        ReportFault("The registry " + GetRegistryFolder() + "/machine.reg cannot be read: " +
                        WithoutLineEnd(FormatSystemMessage(static_cast<DWORD>(error))) +
                        "; the message is left to be tried again.",
                    problems);
        return false;
    }
    std::vector<CPostCategorizeEvent::Binding> bindings;
    if (const HRESULT error = m_event.GetEnabledBindings(bindings); FAILED(error))
    {
        ReportFault("The event-binding database " + CBindingDatabase::FilePath() + " cannot be read: " +
                        CComError(error, {}).ErrorMessage() + "; the message is left to be tried again.",
                    problems);
        return false;
    }
    // Not a fault: only noted in problems, not logged, and the message goes on.
    if (bindings.empty())
        problems.push_back("No event binding is enabled in " + CBindingDatabase::FilePath() +
                           ": no event sink ran and the message passes unchanged.");
    return true;
}

CMessageTransport::Result CMessageTransport::Transport(std::string& content, const CPickupEnvelope& envelope,
                                                       std::string& result,
                                                       std::vector<std::string>& problems)
{
    if (!Takes(content.size(), problems))
        return Result::TooLarge;
    std::vector<std::string> localDomains;
    // Both checks come before categorizing, so on TooLarge or ServiceFault the content has not
    // been moved from.
    if (!ReadServiceState(localDomains, problems))
        return Result::ServiceFault;
    const CComPtrT<CMailMessage> message = CComPtrT<CMailMessage>::Attach(
        CCategorizer::Categorize(std::move(content), envelope.sender, envelope.recipients, localDomains));
    // Fire's result is not checked: its failures are already in problems, and the content is taken
    // back either way.
    m_event.Fire(static_cast<IMailMsgProperties*>(message.Get()), problems);
    result = message->MoveContentOut();
    return Result::Transported;
}
