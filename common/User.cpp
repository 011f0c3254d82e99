/*
 * Builds a user from texts that may be null and derives its display name and container from the
 * canonical name as if it were a path.
 */
#include "common/User.h"

#include "common/Paths.h"

CUser::CUser(const char* canonicalName, const char* smtpAddress)
    : m_canonicalName(canonicalName != nullptr ? canonicalName : ""),
      m_smtpAddress(smtpAddress != nullptr ? smtpAddress : "")
{
}

std::string CUser::GetDisplayName() const
{
    return GetLastPathElement(m_canonicalName);
}

std::string CUser::GetContainer() const
{
    std::string container = GetDirectoryPart(m_canonicalName);
    StripTrailingSlash(container);
    return container;
}
