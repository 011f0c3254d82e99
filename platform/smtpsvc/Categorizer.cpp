/*
 * Turns raw message content and its envelope into a message object. Envelope addresses lose their
 * angle brackets, Message-ID and Subject come unfolded from the header section only, and each
 * recipient whose domain is local is marked with that domain. Local domains come either from the
 * list fixed at construction or from the registry through a per-thread CMachineHiveCache. The
 * instance Categorize fetches them for every message, while the static one takes the list the
 * caller already read.
 */
#include "platform/smtpsvc/Categorizer.h"

#include "include/MailHeaderLines.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/MachineHiveCache.h"
#include "platform/win32/AsciiText.h"

#include <algorithm>

namespace
{
// The envelope address without the angle brackets that SMTP writes around it.
std::string BareAddress(const std::string& address)
{
    std::string bare = TrimWhiteSpace(address);
    // The size check keeps a lone "<" from counting as both ends; the null sender "<>" becomes an
    // empty string.
    if (bare.size() >= 2 && bare.front() == '<' && bare.back() == '>')
        bare = bare.substr(1, bare.size() - 2);
    return bare;
}
} // namespace

std::vector<std::string> CCategorizer::SplitDomains(const std::string& text)
{
    std::vector<std::string> domains;
    std::string current;
    // The appended ";" flushes the last domain without a step after the loop; "a.com, b.com"
    // yields a.com and b.com, and runs of separators add no empty entries.
    for (char ch : text + ";")
    {
        if (ch == ';' || ch == ',' || ch == ' ' || ch == '\t')
        {
            if (!current.empty())
                domains.push_back(current);
            current.clear();
        }
        else
            current.push_back(ch);
    }
    return domains;
}

CCategorizer::CCategorizer() = default;

CCategorizer::CCategorizer(std::vector<std::string> localDomains)
    : m_fixed(true), m_localDomains(std::move(localDomains))
{
}

LONG CCategorizer::LocalDomains(std::vector<std::string>& domains) const
{
    // A default-constructed categorizer reads the registry on each call; a fixed list is copied
    // and always succeeds.
    if (!m_fixed)
        return ReadLocalDomains(domains);
    domains = m_localDomains;
    return ERROR_SUCCESS;
}

std::vector<std::string> CCategorizer::ReadLocalDomains()
{
    std::vector<std::string> domains;
    ReadLocalDomains(domains);
    return domains;
}

LONG CCategorizer::ReadLocalDomains(std::vector<std::string>& domains)
{
    struct Read
    {
        std::vector<std::string> domains;
        LONG result = ERROR_SUCCESS;
    };
    // Read for every message: a service follows a changed setting with its next message.
    thread_local CMachineHiveCache<Read> cache;
    // The fill function keeps the registry's result code beside the domains, so a failure's code
    // reaches the caller along with whatever list was read.
    Read read = cache.Get(
        [](Read& fresh)
        {
            fresh.result = ReadLocalDomainsFromRegistry(fresh.domains);
            return fresh.result == ERROR_SUCCESS;
        });
    domains = std::move(read.domains);
    return read.result;
}

LONG CCategorizer::ReadLocalDomainsFromRegistry(std::vector<std::string>& domains)
{
    // Cleared first so that an error leaves an empty list, under which no domain is local.
    domains.clear();
    CRegistryKey key;
    LONG result = key.Open(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_READ);
    DWORD type = REG_NONE;
    if (result == ERROR_SUCCESS)
        result = key.QueryType(kLocalDomainsValue, type);
    // Each REG_MULTI_SZ entry is split as well: {"a.com;b.com", "c.com"} gives three domains.
    if (result == ERROR_SUCCESS && type == REG_MULTI_SZ)
    {
        std::vector<std::string> values;
        result = key.QueryMultiString(kLocalDomainsValue, values);
        for (const std::string& value : values)
            for (std::string& domain : SplitDomains(value))
                domains.push_back(std::move(domain));
    }
    else if (result == ERROR_SUCCESS)
    {
        std::string value;
        result = key.QueryString(kLocalDomainsValue, value);
        domains = SplitDomains(value);
    }
    // A missing key or value is success with an empty list.
    return result == ERROR_FILE_NOT_FOUND ? static_cast<LONG>(ERROR_SUCCESS) : result;
}

std::string CCategorizer::GetHeaderValue(const std::string& content, const std::string& name)
{
    // Nothing below the header's end is a field, however much it looks like one.
    const std::size_t headerEnd = CMailHeaderLines::FieldsLength(content);
    std::size_t lineStart = 0;
    while (lineStart < headerEnd)
    {
        std::size_t lineEnd = content.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = content.size();
        std::string_view line(content.data() + lineStart, lineEnd - lineStart);
        // Lines may end in CRLF or bare LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            return {}; // end of the header section
        const std::size_t colon = line.find(':');
        // A line starting with a blank or TAB is a continuation, never a field; the field name is
        // trimmed and compared ignoring ASCII case.
        if (colon != std::string_view::npos && line[0] != ' ' && line[0] != '\t' &&
            EqualsIgnoringAsciiCase(TrimWhiteSpace(line.substr(0, colon)), name))
        {
            std::string value(line.substr(colon + 1));
            // Continuation lines start with a blank or a TAB: unfold them into the value.
            std::size_t next = lineEnd + 1;
            // Continuation lines keep their leading blank, so "Subject: a\r\n b" gives " a b",
            // trimmed to "a b".
            while (next < content.size() && (content[next] == ' ' || content[next] == '\t'))
            {
                std::size_t end = content.find('\n', next);
                if (end == std::string::npos)
                    end = content.size();
                std::string_view continuation(content.data() + next, end - next);
                if (!continuation.empty() && continuation.back() == '\r')
                    continuation.remove_suffix(1);
                value += continuation;
                next = end + 1;
            }
            return TrimWhiteSpace(value);
        }
        lineStart = lineEnd + 1;
    }
    return {};
}

bool CCategorizer::IsLocalDomain(const std::string& address, const std::vector<std::string>& localDomains)
{
    // The last "@" splits off the domain, and the match is exact: "mail.example.com" does not
    // match "example.com".
    const std::size_t at = address.rfind('@');
    if (at == std::string::npos)
        return false;
    const std::string_view domain = std::string_view(address).substr(at + 1);
    return std::any_of(localDomains.begin(), localDomains.end(),
                       [&](const std::string& local) { return EqualsIgnoringAsciiCase(domain, local); });
}

CMailMessage* CCategorizer::Categorize(std::string content, const std::string& envelopeSender,
                                       const std::vector<std::string>& envelopeRecipients) const
{
    std::vector<std::string> localDomains;
    // The returned error is not checked; the message is categorized with whatever list
    // LocalDomains produced.
    LocalDomains(localDomains);
    return Categorize(std::move(content), envelopeSender, envelopeRecipients, localDomains);
}

CMailMessage* CCategorizer::Categorize(std::string content, const std::string& envelopeSender,
                                       const std::vector<std::string>& envelopeRecipients,
                                       const std::vector<std::string>& localDomains)
{
    CMailMessage* message = CMailMessage::Create();
    message->PutStringA(MAILMSG_PROP_SENDER_SMTP, BareAddress(envelopeSender).c_str());
    message->PutStringA(MAILMSG_PROP_MESSAGE_ID, GetHeaderValue(content, "Message-ID").c_str());
    message->PutStringA(MAILMSG_PROP_SUBJECT, GetHeaderValue(content, "Subject").c_str());
    // The size is the content's byte length; the content is moved into the message only at the
    // end, after the header lookups and the size have read it.
    message->PutDWORD(MAILMSG_PROP_SIZE, static_cast<DWORD>(content.size()));
    for (const std::string& recipient : envelopeRecipients)
    {
        const std::string address = BareAddress(recipient);
        const DWORD index = message->AddRecipient(address);
        // The stored domain is the text after the last "@" as the address spells it, in its own
        // letter case.
        if (IsLocalDomain(address, localDomains))
            message->PutStringA(index, MAILMSG_RCPT_LOCAL_DOMAIN,
                                address.substr(address.rfind('@') + 1).c_str());
    }
    message->SetContent(std::move(content));
    return message;
}
