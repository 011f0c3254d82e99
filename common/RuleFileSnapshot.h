#pragma once
// A copy of a rule file below the platform root (cache/), one for each rule file's path, that a
// process starting for a single message maps instead of reading the rule file into fresh memory.
// The rule file itself is never mapped: the administrator may rewrite it in place, and a mapping
// of a file cut short faults. The copy is only ever replaced whole (written to a temporary file
// and renamed), so a mapping of it stays whole for as long as it is held.
//
// The copy names the state of the rule file it was made from (device, inode, size, modification
// and change times); a rule file in any other state, or a copy that is cut short or damaged, is
// taken as no copy, and the caller reads the rule file.

#include "common/Job.h"

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <string_view>

class CRuleFileSnapshot
{
public:
    // Below the platform root (cache/), named by the rule file's path.
    static std::string PathFor(const std::string& ruleFilePath);

    // The rule file's bytes from the copy at the path when it was made from the rule file in the
    // state given; false otherwise.
    static bool Map(const std::string& path, const struct stat& ruleFile, CJob::CFileBytes& bytes);

    // Leaves a copy of the bytes read from the rule file in the state given, when that state has
    // settled: a change made after readStarted could otherwise leave the same time stamps on
    // other bytes. False when no copy is left (nothing else is left behind either).
    static bool Write(const std::string& path, const struct stat& ruleFile, std::string_view bytes,
                      timespec readStarted);
};
