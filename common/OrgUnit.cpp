/*
 * Holds a unit's two names, with null taken as empty, and shows the canonical name's last element.
 */
#include "common/OrgUnit.h"

#include "common/Paths.h"

COrgUnit::COrgUnit(const char* canonicalName, const char* distinguishedName)
    : m_canonicalName(canonicalName != nullptr ? canonicalName : ""),
      m_distinguishedName(distinguishedName != nullptr ? distinguishedName : "")
{
}

std::string COrgUnit::GetDisplayName() const
{
    return GetLastPathElement(m_canonicalName);
}
