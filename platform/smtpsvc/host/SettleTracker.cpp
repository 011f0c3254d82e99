/*
 * Decides whether a Pickup file has stopped changing, by remembering each name's inode, size and
 * modification time between scans.
 */
#include "platform/smtpsvc/host/SettleTracker.h"

namespace
{
long long ModifiedNs(const struct stat& info)
{
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

long long WallClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

// A file needs two calls with unchanged inode, size and mtime; any change restarts its wait. With
// a settle of 2000 ms, take a file last modified 1 s ago and first seen now, which gives false.
// Seen 0.5 s later unchanged, its mtime is 1.5 s old, so still false. A second after that it is
// 2.5 s old, which gives true.
bool CSettleTracker::IsSettled(const std::string& name, const struct stat& info, Clock::time_point now)
{
    if (m_settle.count() == 0)
        return true;
    const Seen current{info.st_ino, info.st_size, ModifiedNs(info), now};
    const auto [entry, isNew] = m_seen.try_emplace(name, current);
    Seen& seen = entry->second;
    if (isNew || seen.inode != current.inode || seen.size != current.size || seen.mtimeNs != current.mtimeNs)
    {
        seen = current;
        return false;
    }
    const long long settleNs = std::chrono::duration_cast<std::chrono::nanoseconds>(m_settle).count();
    return WallClockNs() - current.mtimeNs >= settleNs || now - seen.since >= m_settle;
}

// Forgets names no longer present, so a file that comes back under the same name starts its wait
// again.
void CSettleTracker::KeepOnly(const std::set<std::string>& present)
{
    std::erase_if(m_seen, [&](const auto& entry) { return present.count(entry.first) == 0; });
}
