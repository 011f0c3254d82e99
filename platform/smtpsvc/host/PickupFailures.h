#pragma once
// What the Pickup service remembers about files that it could not serve. A fault of the content
// (no envelope, not a regular file) stays until the file changes; an input or output failure
// (a full or unwritable Drop folder, a read error) is tried again after a back-off that grows
// with each failure, so that the files go out once the cause is gone.

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

class CPickupFailures
{
public:
    using Clock = std::chrono::steady_clock;

    void RememberContentFault(const std::string& name, const struct stat& info);
    void ScheduleRetry(const std::string& name, Clock::time_point now);
    // True while the file is to be left alone: unchanged since its content fault, or before its
    // next try.
    bool ShouldSkip(const std::string& name, const struct stat& info, Clock::time_point now) const;
    void Forget(const std::string& name);
    // Forgets the files that are no longer in Pickup.
    void KeepOnly(const std::set<std::string>& present);
    // The files that failed and have not been served since.
    std::size_t Count() const { return m_faults.size() + m_retries.size(); }

private:
    struct Fault
    {
        ino_t inode;
        off_t size;
        long long mtimeNs;
    };
    struct Retry
    {
        Clock::time_point due;
        std::chrono::milliseconds delay;
    };

    std::map<std::string, Fault> m_faults;
    std::map<std::string, Retry> m_retries;
};
