#pragma once
// Which directories are given up. A directory that left a step without an answer until its time
// limit has hung: every message would wait the whole limit for it. For the hold-off after that,
// new binds to it fail at once; then one bind at a time tries it again (the others still fail at
// once), and the first step that it answers brings it back. Giving up and coming back are each
// reported once on the standard error stream.

#include "platform/adsi/DirectorySettings.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

class CDirectoryAvailability
{
public:
    using Clock = std::chrono::steady_clock;

    // The one record of the process.
    static CDirectoryAvailability& Instance();

    // Throws a known CDirectoryError while the directory is given up and no new try is due; a
    // bind that is let through while it is given up is the one try.
    void Admit(const CDirectorySettings& settings);
    // The directory answered a step.
    void Answered(const std::string& url);
    // The directory gave no answer within the limit.
    void FoundSilent(const CDirectorySettings& settings);

private:
    CDirectoryAvailability() = default;

    std::mutex m_mutex;
    // Of each directory given up: until when new binds fail at once.
    std::map<std::string, Clock::time_point> m_givenUp;
};
