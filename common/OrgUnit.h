#pragma once
// One organisational unit of a rule: its canonical name (the key that orders the sets) and its
// distinguished name.

#include "common/RefCountedT.h"

#include <string>

class COrgUnit : public CRefCountedT<SingleThreadedModel>
{
public:
    // A null text gives an empty string.
    COrgUnit(const char* canonicalName, const char* distinguishedName);

    std::string GetCanonicalName() const { return m_canonicalName; }
    std::string GetDistinguishedName() const { return m_distinguishedName; }
    // The last element of the canonical name, as the unit lists show it.
    std::string GetDisplayName() const;

    const std::string& Key() const { return m_canonicalName; }
    const std::string& SecondString() const { return m_distinguishedName; }

private:
    std::string m_canonicalName;
    std::string m_distinguishedName;
};
