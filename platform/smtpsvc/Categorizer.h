#pragma once
// The categorizer of the SMTP service: turns a message as it arrived (RFC 5322 content and its
// envelope) into a message object with the properties that sinks read.

#include "platform/smtpsvc/MailMessage.h"

#include <string>
#include <vector>

class CCategorizer
{
public:
    // The registry key (below HKEY_LOCAL_MACHINE) and value of the service's local domains: a
    // REG_MULTI_SZ, or a REG_SZ with the domains separated by ";", "," or blanks.
    static constexpr const char* kSettingsKey = "Software\\VYRPlatform\\SMTPSVC";
    static constexpr const char* kLocalDomainsValue = "LocalDomains";

    // Local domains as the registry names them at each message, so that a running service
    // follows a changed setting at once (the registry reads the hive again only when it changed).
    CCategorizer();
    // These local domains, for good.
    explicit CCategorizer(std::vector<std::string> localDomains);

    // A new message (one reference, owned by the caller) with the content, the sender, message
    // id, subject and size, and one recipient per envelope address; recipients of a local domain
    // carry the local-domain property.
    CMailMessage* Categorize(std::string content, const std::string& envelopeSender,
                             const std::vector<std::string>& envelopeRecipients) const;
    // The same with the local domains as the caller read them (LocalDomains).
    static CMailMessage* Categorize(std::string content, const std::string& envelopeSender,
                                    const std::vector<std::string>& envelopeRecipients,
                                    const std::vector<std::string>& localDomains);

    // The local domains of the next message; the registry's error when they cannot be read (a
    // key or value that is not there is no error: no domain is local then).
    LONG LocalDomains(std::vector<std::string>& domains) const;

    static std::vector<std::string> ReadLocalDomains();
    static LONG ReadLocalDomains(std::vector<std::string>& domains);
    // A list of domains separated by blanks, commas or semicolons.
    static std::vector<std::string> SplitDomains(const std::string& text);
    // The unfolded value of the first header field of that name in the header section; empty
    // when there is none.
    static std::string GetHeaderValue(const std::string& content, const std::string& name);

private:
    static LONG ReadLocalDomainsFromRegistry(std::vector<std::string>& domains);
    static bool IsLocalDomain(const std::string& address, const std::vector<std::string>& localDomains);

    bool m_fixed = false;
    std::vector<std::string> m_localDomains;
};
