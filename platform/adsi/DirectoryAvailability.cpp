/*
 * Keeps binds away from a directory that gave no answer, through hold-off entries per URL that
 * m_holdOffs reads and modifies in the settings' hold-off folder. FoundSilent records or refreshes
 * an entry and starts the background probe. Admit, called before a bind, throws a CDirectoryError
 * while the entry's time runs; once that time has passed, it lets the binder that claims the entry
 * through by pushing the time out by the bind timeout. Answered removes the entry.
 */
#include "platform/adsi/DirectoryAvailability.h"

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryError.h"

#include <cstdio>
#include <ctime>

namespace
{
using Clock = CHoldOffFile::Clock;

std::string LocalTimeOf(Clock::time_point time)
{
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

long long SecondsLeft(Clock::time_point until, Clock::time_point now)
{
    // Rounds up to whole seconds: 1.5 s left gives 2, and exactly 0 gives 0.
    return std::chrono::duration_cast<std::chrono::seconds>(until - now + std::chrono::milliseconds(999))
        .count();
}

CDirectoryError HeldOff(const std::string& url, const CHoldOffFile::Entry& entry, Clock::time_point now)
{
    return CDirectoryError(HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN),
                           "Directory " + url + " is held off until " + LocalTimeOf(entry.until) + " (" +
                               std::to_string(SecondsLeft(entry.until, now)) +
                               " s more; sooner when a probe finds it answering): it gave no answer within " +
                               std::to_string(entry.silentSeconds) + " s; last error: " + entry.lastError);
}
} // namespace

CDirectoryAvailability& CDirectoryAvailability::Instance()
{
    // Allocated once and never deleted, so the instance stays usable from other objects'
    // destructors at exit.
    static CDirectoryAvailability* const availability = new CDirectoryAvailability;
    return *availability;
}

void CDirectoryAvailability::Admit(const CDirectorySettings& settings)
{
    const std::string folder = settings.HoldOffFolder();
    const CHoldOffFile::Entries entries = m_holdOffs.Read(folder);
    const auto found = entries.find(settings.url);
    if (found == entries.end())
        return;
    const Clock::time_point now = Clock::now();
    CHoldOffFile::Entry current = found->second;
    if (now >= current.until)
    {
        // This bind tries the directory again; the others wait for its outcome by failing at once
        // until its own limit has passed.
        bool claimed = false;
        // The check is repeated on the entries Modify hands over, since another binder may have
        // claimed or removed the entry after Read.
        m_holdOffs.Modify(folder,
                          [&](CHoldOffFile::Entries& shared)
                          {
                              const auto entry = shared.find(settings.url);
                              if (entry == shared.end() || now >= entry->second.until)
                              {
                                  // Only an entry still present is claimed. A removed one means
                                  // the directory answered, and the old current, already past,
                                  // lets this bind through as well.
                                  claimed = entry != shared.end();
                                  if (claimed)
                                      entry->second.until =
                                          now + std::chrono::seconds(settings.timeoutSeconds);
                                  return;
                              }
                              // Another binder has claimed the entry first: its new time is
                              // reported, and this bind fails.
                              current = entry->second;
                          });
        if (claimed || now >= current.until)
            return;
    }
    m_probe.Start(settings, m_holdOffs);
    throw HeldOff(settings.url, current, now);
}

bool CDirectoryAvailability::IsGivenUp(const CDirectorySettings& settings)
{
    // An entry counts whether or not its time has passed.
    return m_holdOffs.Read(settings.HoldOffFolder()).count(settings.url) != 0;
}

void CDirectoryAvailability::Answered(const CDirectorySettings& settings)
{
    const std::string folder = settings.HoldOffFolder();
    // The Read spares a Modify in the common case of no entry. The message is printed only by the
    // call whose erase removed the entry.
    if (m_holdOffs.Read(folder).count(settings.url) == 0)
        return;
    bool removed = false;
    m_holdOffs.Modify(folder,
                      [&](CHoldOffFile::Entries& shared) { removed = shared.erase(settings.url) != 0; });
    if (removed)
        std::fprintf(stderr, "VYRPlatform directory: %s answers again.\n", settings.url.c_str());
}

void CDirectoryAvailability::FoundSilent(const CDirectorySettings& settings, const std::string& error)
{
    // No hold-off at all: every bind tries the directory.
    if (settings.holdOffSeconds == 0)
        return;
    const std::string folder = settings.HoldOffFolder();
    bool added = false;
    m_holdOffs.Modify(folder,
                      [&](CHoldOffFile::Entries& shared)
                      {
                          // An existing entry is refreshed with a new time, timeout and error, and
                          // only a new entry is reported.
                          const auto [entry, isNew] = shared.try_emplace(settings.url);
                          added = isNew;
                          entry->second.until = Clock::now() + std::chrono::seconds(settings.holdOffSeconds);
                          entry->second.silentSeconds = settings.timeoutSeconds;
                          entry->second.lastError = error;
                      });
    if (added)
        std::fprintf(stderr,
                     "VYRPlatform directory: %s gave no answer within %u s; given up: binds fail at once for "
                     "%u s, or until a probe in the background finds it answering.\n",
                     settings.url.c_str(), settings.timeoutSeconds, settings.holdOffSeconds);
    m_probe.Start(settings, m_holdOffs);
}
