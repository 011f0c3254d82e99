#pragma once
// The rule list of one library, bound to the rule file "VYRDisclaimer.dat" in its module's
// folder: loaded (after migrating an old settings file) and saved whole.
//
// Threads. The store is one per library, and the SMTP service calls the engine through several
// sink objects at once, each on a thread of its own. The list and its rules count references
// without a lock, so one caller's reload must never meet another's use of the list. Every caller
// that may share the store with another thread holds `Lock()` from its reload until it has let
// go of everything it took from the list (the list itself, and every CRefCountPtr<CJob> copied
// out of it):
//
//     CJobsStore& store = GetJobsStore();
//     CJobsStore::CLock lock = store.Lock();
//     if (!store.Refresh(module)) ...;    // or Init(module)
//     ... choose a rule, fill and insert its templates ...
//     // the rule holders go out of scope before the lock does
//
// The lock is re-entrant: Init, Load, Save, Refresh and MigrateOldSettings take it themselves, so
// two of them never run at once even for a caller that does not hold it, and they can be called
// under it.

#include "common/Jobs.h"
#include "platform/win32/FileIdentity.h"

class CVYRMemoryArchive;

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CJobsStore : public CJobs
{
public:
    using CLock = std::unique_lock<std::recursive_mutex>;

    CJobsStore() = default;
    CJobsStore(const CJobsStore&) = delete;
    CJobsStore& operator=(const CJobsStore&) = delete;

    // Holds the store for the calling thread until the returned lock goes (see above).
    [[nodiscard]] CLock Lock() { return CLock(m_lock); }

    // Binds the store to the module and loads its rule file.
    BOOL Init(HMODULE module);
    // The engine's reload for every message: gives exactly what Init(module) gives, but when
    // neither the rule file nor the old settings file changed since this store's last load, it
    // keeps the rules it read then and only renews their active flags from the validity dates
    // (a rule whose last valid day has passed since is switched off, and one that the file holds
    // switched on is on again should the local date move back), which costs a file status query
    // and a pass over the rules instead of reading and parsing the file. A change is recognised
    // by the file's identity (device, inode, size, modification and change times); while a
    // change could still hide within the file system's time stamp resolution, the file's bytes
    // are compared instead. For callers that never change the list or its rules: the rules are
    // the ones handed out by the last reload, so changes made to them would survive it.
    //
    // A rule file that is damaged (empty, cut off, a record without its start, bytes after the
    // last rule) does not replace the rules of the last whole file: they stay in use, Refresh
    // gives 1 and GetDamage says what is wrong, until the file is whole again. Without such rules
    // (a damaged file at the first load) the list is empty and Refresh gives 0. A damaged file
    // that has not changed since is not read again.
    BOOL Refresh(HMODULE module);
    // Why the rule file that the last Refresh found is damaged; empty when it is whole.
    const std::string& GetDamage() const { return m_damage.reason; }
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
    // What a rule file looked like when it was read: any change to it changes one of these.
    // What the last load read from the rule file, for Refresh to reuse.
    struct CLoadedFile
    {
        bool valid = false;
        std::string rulePath;
        std::string oldSettingsPath;
        HMODULE storeModule = nullptr;
        HMODULE jobModule = nullptr;
        CFileIdentity identity;
        // A change after this moment can no longer leave the identity as it was.
        timespec settledBefore{};
        // Shared with the rules read for choosing, which read the rest of their records from it.
        CJob::CFileBytes bytes;
        std::vector<const CJob*> jobs;
        std::vector<BOOL> activeInFile;
    };

    // A damaged rule file as Refresh found it.
    struct CDamage
    {
        std::string reason;
        bool known = false; // the identity below is that of the file read
        std::string rulePath;
        CFileIdentity identity;
        timespec settledBefore{};
    };

    static bool IdentityOf(const std::string& path, CFileIdentity& identity);
    static std::string DamageOf(const CVYRMemoryArchive& archive, BOOL complete, std::size_t rulesRead);
    void Bind(HMODULE module);
    // Reads the rule file into the list and remembers what it read. With keepOnDamage, a damaged
    // file leaves the list as it was (see Refresh).
    BOOL LoadRuleFile(bool keepOnDamage = false);
    BOOL KeepLastGoodRules(const std::string& path);
    bool IsUnchangedDamage() const;
    bool IsUnchangedSinceLoad();
    bool IsListAsLoaded() const;
    void RenewActiveFlags();
    // Makes the list the rules of the rule file: empty when there is no file; false when the
    // file exists but cannot be read whole.
    bool LoadRulesToKeep();

    mutable std::recursive_mutex m_lock;
    HMODULE m_storeModule = nullptr;
    CLoadedFile m_loaded;
    CDamage m_damage;
};

// The one rule store of this library, created empty on first use.
CJobsStore& GetJobsStore();
