#pragma once
// The directories given up, kept in a small file below the platform root
// ($VYR_PLATFORM_ROOT/directory/holdoff), so that every process of the platform sees a hold-off
// that one of them started: a mail server's pipe filter starts a process per message, and each
// would otherwise pay the whole time limit again. Changes are made under a lock file and replace
// the file atomically. Where the folder cannot be written, the hold-offs stay in this process.
//
// One line per directory: the end of its hold-off (milliseconds since 1970), the time limit that
// it let pass, its URL and its last error, separated by TAB.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class CHoldOffFile
{
public:
    using Clock = std::chrono::system_clock;

    struct Entry
    {
        Clock::time_point until;
        unsigned int silentSeconds = 0;
        std::string lastError;
    };
    // By URL.
    using Entries = std::map<std::string, Entry>;

    // The folder of the file below the current platform root.
    static std::string FolderOfPlatformRoot();

    // The hold-offs kept in the folder.
    Entries Read(const std::string& folder);
    // Reads, changes and writes them back as one step against other processes.
    void Modify(const std::string& folder, const std::function<void(Entries&)>& change);
    // Whether this process may probe the given-up directories of the folder: only one process
    // of a platform root probes at a time, until it lets go.
    bool ClaimProbe(const std::string& folder);
    void ReleaseProbe(const std::string& folder);

private:
    static Entries Parse(const std::string& text);
    static std::string Format(const Entries& entries);
    bool WriteShared(const std::string& folder, const std::function<void(Entries&)>& change);
    void ReportUnshared(const std::string& folder, const std::string& reason);

    std::mutex m_mutex;
    // The hold-offs of platform roots whose folder cannot be written, by folder.
    std::map<std::string, Entries> m_unshared;
    // The folders whose probe lock this process holds, with the lock file's descriptor.
    std::map<std::string, int> m_probeLocks;
};
