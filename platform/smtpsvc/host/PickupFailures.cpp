/*
 * Keeps two maps keyed by file name: content faults record the file's inode, size and modification
 * time, and retries record a due time and a delay. Recording either kind erases the name from the
 * other map, so a name is in at most one of them. ShouldSkip checks the fault map first.
 */
#include "platform/smtpsvc/host/PickupFailures.h"

#include <algorithm>

namespace
{
constexpr std::chrono::milliseconds kFirstRetryDelay{500};
constexpr std::chrono::milliseconds kLongestRetryDelay{30000};

long long ModifiedNs(const struct stat& info)
{
    // Whole nanoseconds, so a rewrite within the same second still counts as a change.
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}
} // namespace

void CPickupFailures::RememberContentFault(const std::string& name, const struct stat& info)
{
    m_retries.erase(name);
    m_faults[name] = {info.st_ino, info.st_size, ModifiedNs(info)};
}

void CPickupFailures::ScheduleRetry(const std::string& name, Clock::time_point now)
{
    m_faults.erase(name);
    const auto [entry, isNew] = m_retries.try_emplace(name, Retry{now, kFirstRetryDelay});
    Retry& retry = entry->second;
    if (!isNew)
        retry.delay = std::min(retry.delay * 2, kLongestRetryDelay);
    retry.due = now + retry.delay;
}

bool CPickupFailures::ShouldSkip(const std::string& name, const struct stat& info,
                                 Clock::time_point now) const
{
    // A faulted file is skipped only while its inode, size and modification time all still match.
    // Any change makes it eligible again, and its name is then not looked up in the retry map.
    if (const auto fault = m_faults.find(name); fault != m_faults.end())
        return fault->second.inode == info.st_ino && fault->second.size == info.st_size &&
               fault->second.mtimeNs == ModifiedNs(info);
    const auto retry = m_retries.find(name);
    return retry != m_retries.end() && now < retry->second.due;
}

void CPickupFailures::Forget(const std::string& name)
{
    m_faults.erase(name);
    m_retries.erase(name);
}

void CPickupFailures::KeepOnly(const std::set<std::string>& present)
{
    std::erase_if(m_faults, [&](const auto& entry) { return present.count(entry.first) == 0; });
    std::erase_if(m_retries, [&](const auto& entry) { return present.count(entry.first) == 0; });
}
