/*
 * Chooses the rule for one message. Select walks the store in order and returns the first active
 * rule that takes in the sender and that no sender, recipient-domain, subject or body exclusion
 * removes. Each rule's selection kind decides the sender test: every sender, an address domain
 * pattern, a directory field pattern, or listed senders and units. The selector keeps references
 * to the caller's directory data, sender and subject, so those must outlive it. Its const methods
 * fill per-message caches of field values and the unit walk through mutable members.
 */
#include "engine/RuleSelector.h"

#include "common/JobsStore.h"
#include "common/Paths.h"
#include "common/PlaceholderCatalog.h"
#include "engine/CdoText.h"
#include "engine/RecipientsCollection.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"

CRuleSelector::CRuleSelector(const CSenderDirectoryData& senderData, const std::string& sender,
                             const std::string& subject)
    : m_senderData(senderData), m_sender(sender), m_subject(subject)
{
}

CRefCountPtr<CJob> CRuleSelector::Select(const CRecipientsCollection& recipients, IMessage* message) const
{
    // Without a canonical name no rule is tried, since the exclusion and unit tests are keyed on
    // it.
    std::string canonicalName;
    if (!m_senderData.GetValue("%%canonicalName%%", canonicalName))
        return {};

    for (const CRefCountPtr<CJob>& listed : GetJobsStore())
    {
        const CRefCountPtr<CJob> rule = listed;
        if (!rule->GetActive())
            continue;
        if (IsSenderExcluded(*rule, canonicalName))
            continue;
        if (!SenderMatchesRule(*rule, canonicalName))
            continue;
        // The cheaper tests run first; the body test, which reads the message bodies, runs last
        // and only for a rule that passed all the others.
        if (RecipientInExcludedDomain(recipients, *rule))
            continue;
        if (IsSubjectExcluded(*rule))
            continue;
        if (IsBodyExcluded(*rule, message))
            continue;
        return rule;
    }
    return {};
}

bool CRuleSelector::IsSenderExcluded(const CJob& rule, const std::string& canonicalName) const
{
    if (!rule.GetExcludeSenders())
        return false;
    // A sender is excluded when the list holds either its canonical name or its SMTP address.
    return rule.ExcludedSendersHold(canonicalName) || rule.ExcludedSendersHold(m_sender);
}

bool CRuleSelector::IsSubjectExcluded(const CJob& rule) const
{
    if (!rule.GetExcludeBySubject())
        return false;
    for (const std::string& phrase : rule.GetSubjectPhrases())
        if (!phrase.empty() && m_subject.find(phrase) != std::string::npos)
            return true;
    return false;
}

bool CRuleSelector::IsBodyExcluded(const CJob& rule, IMessage* message)
{
    if (!rule.GetExcludeByBody())
        return false;
    // Each body is read anew for every rule that gets this far; an empty phrase is contained in
    // every body, the empty one included.
    const CStrVector<1> phrases = rule.GetBodyPhrases();
    auto containsPhrase = [&phrases](const std::string& body)
    {
        for (const std::string& phrase : phrases)
            if (body.find(phrase) != std::string::npos)
                return true;
        return false;
    };
    // The text body is searched first; the HTML body is read only when the text body gave no
    // phrase.
    if (rule.GetUseTextDisclaimer() &&
        containsPhrase(ToAnsi(ReadBodyOrEmpty(message, &IMessage::get_TextBody))))
        return true;
    return rule.GetUseHtmlDisclaimer() &&
           containsPhrase(ToAnsi(ReadBodyOrEmpty(message, &IMessage::get_HTMLBody)));
}

bool CRuleSelector::SenderMatchesRule(const CJob& rule) const
{
    std::string canonicalName;
    return m_senderData.GetValue("%%canonicalName%%", canonicalName) &&
           SenderMatchesRule(rule, canonicalName);
}

bool CRuleSelector::SenderMatchesRule(const CJob& rule, const std::string& canonicalName) const
{
    switch (rule.GetSenderSelection())
    {
    case CJob::SenderSelectionAll:
        return true;
    case CJob::SenderSelectionDomain:
    {
        const std::string& pattern = rule.GetSenderDomain();
        if (pattern.empty())
            return false;
        std::string address = m_sender;
        const std::size_t at = address.find('@');
        if (pattern.front() != '*' && at != std::string::npos)
            address = address.substr(at + 1);
        return MatchAddressPattern(address, pattern);
    }
    case CJob::SenderSelectionDirectoryField:
        return SenderAttributeMatches(rule);
    case CJob::SenderSelectionUnitsAndSenders:
    {
        if (rule.SendersHold(canonicalName) || rule.SendersHold(m_sender))
            return true;
        // If neither list holds the sender, each unit above it is tried, nearest first.
        for (const std::string& unit : UnitsAbove(canonicalName))
            if (rule.OrgUnitsHold(unit))
                return true;
        return false;
    }
    default:
        return false;
    }
}

// Every rule walks up the same sender's units: the walk is made once per message.
const std::vector<std::string>& CRuleSelector::UnitsAbove(const std::string& canonicalName) const
{
    // A walk always pushes at least one name, so an empty vector marks a cache that was never
    // filled.
    if (m_unitsAboveOf == canonicalName && !m_unitsAbove.empty())
        return m_unitsAbove;
    m_unitsAboveOf = canonicalName;
    m_unitsAbove.clear();
    std::string path = canonicalName;
    for (;;)
    {
        path = GetCanonicalParent(path);
        StripTrailingSlash(path);
        m_unitsAbove.push_back(path);
        // The last name pushed may be empty or hold no slash; it stays in the list.
        if (path.empty() || path.find('/') == std::string::npos)
            return m_unitsAbove;
    }
}

const CRuleSelector::SenderField& CRuleSelector::FieldOf(const std::string& displayName) const
{
    // std::map keeps references to its elements valid across later insertions, so a returned field
    // survives further lookups.
    const auto cached = m_fields.find(displayName);
    if (cached != m_fields.end())
        return cached->second;
    SenderField& field = m_fields[displayName];
    const std::string placeholder = CPlaceholderCatalog().GetPlaceholder(displayName);
    field.known = m_senderData.GetValue(placeholder, field.value);
    if (placeholder == "%%proxyAddresses%%")
    {
        field.candidates.Split(field.value, "\t");
        for (std::string& candidate : field.candidates)
        {
            const std::size_t colon = candidate.find(':');
            if (colon != std::string::npos)
                candidate = candidate.substr(colon + 1);
        }
    }
    else
        field.candidates.push_back(field.value);
    return field;
}

bool CRuleSelector::SenderAttributeMatches(const CJob& rule) const
{
    const SenderField& field = FieldOf(rule.GetSenderFieldName());
    if (!field.known)
        return false;
    const std::string& pattern = rule.GetSenderFieldPattern();
    // An empty field value matches only a bare star or an empty pattern; otherwise an empty
    // pattern matches nothing.
    if (field.value.empty())
        return pattern == "*" || pattern.empty();
    if (pattern.empty())
        return false;
    for (const std::string& candidate : field.candidates)
        if (MatchAddressPattern(candidate, pattern))
            return true;
    return false;
}

bool CRuleSelector::MatchAddressPattern(const std::string& givenValue, const std::string& givenPattern)
{
    // Without a star, and for an empty value, the whole strings are compared ignoring case.
    if (givenPattern.empty() || givenPattern.find('*') == std::string::npos || givenValue.empty())
        return _mbsicmp(givenValue.c_str(), givenPattern.c_str()) == 0;

    const std::string value = ToLowerAscii(givenValue);
    const std::string pattern = ToLowerAscii(givenPattern);
    std::string core;
    for (char c : pattern)
        if (c != '*')
            core += c;
    if (core.empty())
        return true;
    if (value.find(core) == std::string::npos)
        return false;
    const bool starStart = pattern.front() == '*';
    const bool starEnd = pattern.back() == '*';
    if (starStart && starEnd)
        return true;
    if (starStart)
        return value.size() >= core.size() &&
               value.compare(value.size() - core.size(), core.size(), core) == 0;
    if (starEnd)
        return value.compare(0, core.size(), core) == 0;
    // A pattern whose stars all lie inside, such as a*b, reaches this line and matches nothing.
    return false;
}

bool CRuleSelector::RecipientInExcludedDomain(const CRecipientsCollection& recipients, const CJob& rule)
{
    const CStrVector<0>& domains = rule.GetExcludedDomains();
    if (!rule.GetExcludeRecipientDomains() || domains.empty())
        return false;
    for (const std::string& address : recipients.GetAddresses())
    {
        // Each recipient is lowered before the suffix test, while the domain is compared as
        // stored; an empty recipient is never excluded.
        const std::string recipient = ToLowerAscii(address);
        for (const std::string& domain : domains)
            if (!recipient.empty() && domain.size() <= recipient.size() &&
                recipient.compare(recipient.size() - domain.size(), domain.size(), domain) == 0)
                return true;
    }
    return false;
}
