#include "platform/adsi/DirectoryAvailability.h"

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryError.h"

#include <cstdio>

CDirectoryAvailability& CDirectoryAvailability::Instance()
{
    static CDirectoryAvailability availability;
    return availability;
}

void CDirectoryAvailability::Admit(const CDirectorySettings& settings)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_givenUp.find(settings.url);
    if (found == m_givenUp.end())
        return;
    const Clock::time_point now = Clock::now();
    if (now < found->second)
        throw CDirectoryError(HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN),
                              "Directory " + settings.url +
                                  ": given up, it gave no answer within the time limit; it is tried again "
                                  "after the hold-off.",
                              true);
    // This bind tries the directory again; the others wait for its outcome by failing at once
    // until its own limit has passed.
    found->second = now + std::chrono::seconds(settings.timeoutSeconds);
}

void CDirectoryAvailability::Answered(const std::string& url)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_givenUp.erase(url) != 0)
        std::fprintf(stderr, "VYRPlatform directory: %s answers again.\n", url.c_str());
}

void CDirectoryAvailability::FoundSilent(const CDirectorySettings& settings)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point until = Clock::now() + std::chrono::seconds(settings.holdOffSeconds);
    const auto [found, added] = m_givenUp.try_emplace(settings.url, until);
    if (!added)
    {
        found->second = until;
        return;
    }
    std::fprintf(stderr,
                 "VYRPlatform directory: %s gave no answer within %u s; given up: binds fail at once for "
                 "%u s, then it is tried again.\n",
                 settings.url.c_str(), settings.timeoutSeconds, settings.holdOffSeconds);
}
