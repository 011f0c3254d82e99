#pragma once
// The rule choice for one message: the first active rule of the store that takes in the sender
// and whose exclusions do not apply. It reads the store as it stands, so the caller holds the
// store's lock while it chooses.

#include "common/Job.h"
#include "common/RefCountPtr.h"
#include "common/SenderDirectoryData.h"
#include "platform/cdo/Cdo.h"

#include <map>
#include <string>
#include <vector>

class CRecipientsCollection;

class CRuleSelector
{
public:
    // The sender as the directory describes it, its SMTP address and the message's subject.
    CRuleSelector(const CSenderDirectoryData& senderData, const std::string& sender,
                  const std::string& subject);

    // Empty when no rule applies, or when the directory data has no canonical name.
    CRefCountPtr<CJob> Select(const CRecipientsCollection& recipients, IMessage* message) const;

    bool SenderMatchesRule(const CJob& rule) const;
    bool SenderAttributeMatches(const CJob& rule) const;
    static bool MatchAddressPattern(const std::string& value, const std::string& pattern);
    static bool RecipientInExcludedDomain(const CRecipientsCollection& recipients, const CJob& rule);

private:
    // The sender's value of one directory field as the rules test it: a rule file holds many
    // rules on the same few fields, so each field is looked up and split once per message.
    struct SenderField
    {
        bool known = false; // the directory data has the field
        std::string value;
        CStrVector<0> candidates; // the values a pattern is matched against
    };

    bool SenderMatchesRule(const CJob& rule, const std::string& canonicalName) const;
    const SenderField& FieldOf(const std::string& displayName) const;
    // The canonical names of the units the sender lies in, the nearest first, as far as a rule's
    // units are looked for.
    const std::vector<std::string>& UnitsAbove(const std::string& canonicalName) const;
    bool IsSenderExcluded(const CJob& rule, const std::string& canonicalName) const;
    bool IsSubjectExcluded(const CJob& rule) const;
    static bool IsBodyExcluded(const CJob& rule, IMessage* message);

    const CSenderDirectoryData& m_senderData;
    const std::string& m_sender;
    const std::string& m_subject;
    mutable std::map<std::string, SenderField> m_fields; // by display name
    mutable std::string m_unitsAboveOf;
    mutable std::vector<std::string> m_unitsAbove;
};
