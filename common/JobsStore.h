#pragma once
// The rule list of one library, bound to the rule file "VYRDisclaimer.dat" in its module's
// folder: loaded (after migrating an old settings file) and saved whole.

#include "common/Jobs.h"

#include <string>

class CJobsStore : public CJobs
{
public:
    // Binds the store to the module and loads its rule file.
    BOOL Init(HMODULE module);
    // 1 when the rules are available: read from the rule file or extended by a migrated old
    // settings file. 0 when the rule file cannot be read; the list then stays as it was.
    BOOL Load();
    // Replaces the rule file with the list, atomically; false when that fails (the file then
    // stays as it was).
    bool Save() const;
    std::string GetFilePath() const;

    // Turns an old settings file beside the module into one switched-off rule appended to the
    // rules of the rule file, saves, and deletes the old file once the save succeeded; a rule
    // file that already holds that very rule gets no second copy. Returns 1 when an old
    // settings file was migrated, 0 when there is none, or when an existing rule file cannot
    // be read whole (it is then left alone rather than replaced).
    BOOL MigrateOldSettings();

private:
    // Makes the list the rules of the rule file: empty when there is no file; false when the
    // file exists but cannot be read whole.
    bool LoadRulesToKeep();

    HMODULE m_storeModule = nullptr;
};

// The one rule store of this library, created empty on first use.
CJobsStore& GetJobsStore();
