#pragma once
// The SMTP addresses of a message's recipients, in recipient order and lower case, as the log
// and the rule choice use them.

#include "platform/smtpsvc/MailMsg.h"

#include <string>
#include <vector>

class CRecipientsCollection
{
public:
    CRecipientsCollection() = default;
    virtual ~CRecipientsCollection() = default;

    // Appends the recipients of the message. Throws when the message has no recipient list.
    void Load(IMailMsgProperties* message);
    // The addresses with the separator between each two.
    std::string Join(const std::string& separator) const;

    const std::vector<std::string>& GetAddresses() const { return m_addresses; }

private:
    std::vector<std::string> m_addresses;
};
