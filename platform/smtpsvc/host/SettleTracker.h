#pragma once
// Tells the files of the Pickup folder that are whole from those still being written: a file is
// taken only when its size and modification time are the same in two scans one after the other
// and it has not changed for the settle time (by its modification time, or by how long it has
// been seen unchanged when its clock is ahead).

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

class CSettleTracker
{
public:
    using Clock = std::chrono::steady_clock;

    explicit CSettleTracker(std::chrono::milliseconds settle) : m_settle(settle) {}

    // Records the scan's view of the file; true when it has settled.
    bool IsSettled(const std::string& name, const struct stat& info, Clock::time_point now);
    // Forgets the files that are no longer in Pickup.
    void KeepOnly(const std::set<std::string>& present);

private:
    struct Seen
    {
        ino_t inode;
        off_t size;
        long long mtimeNs;
        Clock::time_point since;
    };

    std::chrono::milliseconds m_settle;
    std::map<std::string, Seen> m_seen;
};
