#pragma once
// One sender of a rule: the canonical name of the directory user (the key that orders the
// sets) and the user's SMTP address.

#include "common/RefCountedT.h"

#include <string>

class CUser : public CRefCountedT<SingleThreadedModel>
{
public:
    // A null text gives an empty string.
    CUser(const char* canonicalName, const char* smtpAddress);

    std::string GetCanonicalName() const { return m_canonicalName; }
    std::string GetSmtpAddress() const { return m_smtpAddress; }
    // The last element of the canonical name, as the user lists show it.
    std::string GetDisplayName() const;
    // The canonical name of the container the user lies in, without a trailing separator.
    std::string GetContainer() const;

    const std::string& Key() const { return m_canonicalName; }
    const std::string& SecondString() const { return m_smtpAddress; }

private:
    std::string m_canonicalName;
    std::string m_smtpAddress;
};
