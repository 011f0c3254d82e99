#pragma once
// The rule choice for one message: the first active rule of the store that takes in the sender
// and whose exclusions do not apply. It reads the store as it stands, so the caller holds the
// store's lock while it chooses.

#include "common/Job.h"
#include "common/RefCountPtr.h"
#include "common/SenderDirectoryData.h"
#include "platform/cdo/Cdo.h"

#include <string>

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
    static bool MatchAddressPattern(std::string value, std::string pattern);
    static bool RecipientInExcludedDomain(const CRecipientsCollection& recipients, const CJob& rule);

private:
    bool IsSenderExcluded(const CJob& rule, const std::string& canonicalName) const;
    bool IsSubjectExcluded(const CJob& rule) const;
    static bool IsBodyExcluded(const CJob& rule, IMessage* message);

    const CSenderDirectoryData& m_senderData;
    const std::string& m_sender;
    const std::string& m_subject;
};
