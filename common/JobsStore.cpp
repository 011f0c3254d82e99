#include "common/JobsStore.h"

#include "common/OldSettings.h"
#include "common/Paths.h"
#include "common/RuleFileSnapshot.h"
#include "common/VYRFileRead.h"
#include "common/VYRMemoryArchive.h"
#include "platform/win32/CodePage.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool FileExists(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(CodePagePathToFileSystem(path).c_str(), &status) == 0;
}

std::string RecordBytes(const CJob& job)
{
    CVYRMemoryArchive archive;
    job.Write(archive);
    return std::string(reinterpret_cast<const char*>(archive.GetData()), archive.GetSize());
}

bool HoldsEqualRule(const CJobs& jobs, const CJob& job)
{
    const std::string record = RecordBytes(job);
    for (const CRefCountPtr<CJob>& held : jobs)
        if (RecordBytes(*held) == record)
            return true;
    return false;
}

// File time stamps come from a coarse clock (a few milliseconds, whole seconds on some file
// systems): a file changed this long before a moment has a time stamp before that moment.
constexpr time_t kTimeStampResolution = 2;

timespec Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

timespec SecondsBefore(timespec moment, time_t seconds)
{
    moment.tv_sec -= seconds;
    return moment;
}

bool IsBefore(const timespec& first, const timespec& second)
{
    return first.tv_sec < second.tv_sec || (first.tv_sec == second.tv_sec && first.tv_nsec < second.tv_nsec);
}

// A buffer for a file's bytes whose pages are all in place before the read fills it: a pipe filter
// reads a large rule file into fresh memory in every process, and taking its pages one fault at a
// time costs more than reading them.
std::shared_ptr<char[]> PopulatedBuffer(std::size_t size)
{
    constexpr std::size_t kPopulateFrom = 256 * 1024;
    if (size < kPopulateFrom)
        return std::make_shared_for_overwrite<char[]>(size);
    void* pages =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED)
        return std::make_shared_for_overwrite<char[]>(size);
    return std::shared_ptr<char[]>(static_cast<char*>(pages),
                                   [size](char* mapped) { ::munmap(mapped, size); });
}

// The whole file, or false when it cannot be read. Not zero-filled first: the read fills it.
bool ReadWholeFile(const std::string& path, CJob::CFileBytes& bytes)
{
    CVYRFileRead file(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    std::uint64_t size = 0;
    if (!file.IsValid() || !file.GetFullSize(size) || size > 0xFFFFFFFFu)
        return false;
    std::shared_ptr<char[]> data = PopulatedBuffer(static_cast<std::size_t>(size));
    if (size != 0 && !file.Read(data.get(), static_cast<DWORD>(size)))
        return false;
    bytes = {std::move(data), static_cast<std::size_t>(size)};
    return true;
}

// The rule file's bytes for choosing a rule. A process that handles one message maps the copy
// of the rule file left by an earlier process instead of reading the whole file into fresh
// memory; without a copy made from the file as it is now, the file is read and a copy left for
// the next process. A copy that cannot be used or left costs only speed.
bool ReadRuleFile(const std::string& path, CJob::CFileBytes& bytes)
{
    const timespec started = Now();
    const std::string fileSystemPath = CodePagePathToFileSystem(path);
    struct stat before
    {
    };
    const bool known = ::stat(fileSystemPath.c_str(), &before) == 0 && S_ISREG(before.st_mode);
    const std::string copyPath = CRuleFileSnapshot::PathFor(fileSystemPath);
    if (known && CRuleFileSnapshot::Map(copyPath, before, bytes))
        return true;
    if (!ReadWholeFile(path, bytes))
        return false;
    struct stat after
    {
    };
    if (known && ::stat(fileSystemPath.c_str(), &after) == 0 &&
        CFileIdentity::From(before) == CFileIdentity::From(after))
        CRuleFileSnapshot::Write(copyPath, after, bytes.View(), started);
    return true;
}
} // namespace

bool CJobsStore::IdentityOf(const std::string& path, CFileIdentity& identity)
{
    struct stat status
    {
    };
    if (::stat(CodePagePathToFileSystem(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    identity = CFileIdentity::From(status);
    return true;
}

void CJobsStore::Bind(HMODULE module)
{
    m_storeModule = module;
    SetJobModule(module);
}

BOOL CJobsStore::Init(HMODULE module)
{
    CLock lock(m_lock);
    Bind(module);
    return Load();
}

BOOL CJobsStore::Refresh(HMODULE module)
{
    CLock lock(m_lock);
    Bind(module);
    if (IsUnchangedSinceLoad())
    {
        m_damage = {};
        RenewActiveFlags();
        return TRUE;
    }
    if (IsUnchangedDamage())
        return KeepLastGoodRules(m_damage.rulePath);
    m_damage = {};
    if (MigrateOldSettings())
    {
        m_loaded.valid = false;
        return TRUE;
    }
    return LoadRuleFile(true);
}

BOOL CJobsStore::Load()
{
    CLock lock(m_lock);
    m_loaded.valid = false;
    m_damage = {};
    if (MigrateOldSettings())
        return TRUE;
    return LoadRuleFile();
}

std::string CJobsStore::DamageOf(const CVYRMemoryArchive& archive, BOOL complete, std::size_t rulesRead)
{
    if (archive.GetSize() == 0)
        return "the file is empty";
    if (archive.RanShort())
        return "its data runs past the end of the file (" + std::to_string(archive.GetSize()) +
               " bytes): it is cut off or no rule file";
    if (!complete)
        return "rule " + std::to_string(rulesRead + 1) + " does not start as a rule record does";
    if (archive.GetRemaining() != 0)
        return std::to_string(archive.GetRemaining()) + " bytes follow its last rule";
    return {};
}

bool CJobsStore::IsUnchangedDamage() const
{
    if (m_damage.reason.empty() || !m_damage.known || m_damage.rulePath != GetFilePath())
        return false;
    CFileIdentity now;
    return IdentityOf(m_damage.rulePath, now) && now == m_damage.identity &&
           IsBefore(now.modified, m_damage.settledBefore) && IsBefore(now.changed, m_damage.settledBefore);
}

BOOL CJobsStore::KeepLastGoodRules(const std::string& path)
{
    if (m_loaded.valid && m_loaded.rulePath == path && IsListAsLoaded())
    {
        RenewActiveFlags();
        return TRUE;
    }
    // No whole rules to fall back on: none at all rather than those of a damaged file.
    clear();
    m_loaded.valid = false;
    return FALSE;
}

BOOL CJobsStore::LoadRuleFile(bool keepOnDamage)
{
    const std::string path = GetFilePath();
    const timespec started = Now();
    CFileIdentity before;
    const bool known = IdentityOf(path, before);
    CJob::CFileBytes bytes;
    if (!ReadRuleFile(path, bytes))
    {
        m_loaded.valid = false;
        return FALSE;
    }
    CJobs read;
    read.SetJobModule(GetJobModule());
    // A file in the regular form is whole; any other is read by the archive's reader, which also
    // tells whether it is damaged.
    const bool regular = read.ReadRecordsForChoosing(bytes);
    CVYRMemoryArchive archive;
    BOOL complete = TRUE;
    if (!regular)
    {
        archive.Write(bytes.data.get(), static_cast<DWORD>(bytes.size));
        archive.Rewind();
        complete = read.ReadRecords(archive);
    }
    if (keepOnDamage && !regular)
        if (std::string damage = DamageOf(archive, complete, read.size()); !damage.empty())
        {
            CFileIdentity after;
            m_damage = {std::move(damage), known && IdentityOf(path, after) && after == before, path, before,
                        SecondsBefore(started, kTimeStampResolution)};
            return KeepLastGoodRules(path);
        }
    m_loaded.valid = false;
    swap(read);
    std::vector<BOOL> activeInFile;
    activeInFile.reserve(size());
    for (const CRefCountPtr<CJob>& job : *this)
        activeInFile.push_back(job->GetActive());
    SwitchOffExpiredRules(std::time(nullptr));

    // Remembered only when the file read is the file whose identity was taken: a file replaced
    // or changed while it was read is read afresh next time.
    CFileIdentity after;
    if (!known || !IdentityOf(path, after) || !(after == before))
        return TRUE;
    m_loaded.rulePath = path;
    m_loaded.oldSettingsPath = COldSettings(m_storeModule).GetFilePath();
    m_loaded.storeModule = m_storeModule;
    m_loaded.jobModule = GetJobModule();
    m_loaded.identity = after;
    m_loaded.settledBefore = SecondsBefore(started, kTimeStampResolution);
    m_loaded.bytes = bytes;
    m_loaded.jobs.clear();
    for (const CRefCountPtr<CJob>& job : *this)
        m_loaded.jobs.push_back(job.Get());
    m_loaded.activeInFile = std::move(activeInFile);
    m_loaded.valid = true;
    return TRUE;
}

bool CJobsStore::IsUnchangedSinceLoad()
{
    if (!m_loaded.valid || m_loaded.storeModule != m_storeModule || m_loaded.jobModule != GetJobModule())
        return false;
    // An old settings file, even one that cannot be looked at, takes the full load's way.
    struct stat status
    {
    };
    if (::stat(CodePagePathToFileSystem(m_loaded.oldSettingsPath).c_str(), &status) == 0 || errno != ENOENT)
        return false;
    if (!IsListAsLoaded())
        return false;

    CFileIdentity now;
    if (!IdentityOf(m_loaded.rulePath, now) || !(now == m_loaded.identity))
        return false;
    if (IsBefore(now.modified, m_loaded.settledBefore) && IsBefore(now.changed, m_loaded.settledBefore))
        return true;
    // Changed so recently that a further change could still carry the same time stamps: only
    // the bytes can tell.
    const timespec started = Now();
    CJob::CFileBytes bytes;
    if (!ReadWholeFile(m_loaded.rulePath, bytes) || bytes.View() != m_loaded.bytes.View())
        return false;
    m_loaded.settledBefore = SecondsBefore(started, kTimeStampResolution);
    return true;
}

// The list still holds the rules read then, in their order.
bool CJobsStore::IsListAsLoaded() const
{
    if (size() != m_loaded.jobs.size())
        return false;
    auto loaded = m_loaded.jobs.begin();
    for (const CRefCountPtr<CJob>& job : *this)
        if (job.Get() != *loaded++)
            return false;
    return true;
}

void CJobsStore::RenewActiveFlags()
{
    auto active = m_loaded.activeInFile.begin();
    for (const CRefCountPtr<CJob>& job : *this)
        job->SetActive(*active++);
    SwitchOffExpiredRules(std::time(nullptr));
}

bool CJobsStore::Save() const
{
    CLock lock(m_lock);
    CVYRMemoryArchive archive;
    Write(archive);
    return archive.SaveToFile(GetFilePath());
}

std::string CJobsStore::GetFilePath() const
{
    return GetModuleFolder(m_storeModule) + "VYRDisclaimer.dat";
}

bool CJobsStore::LoadRulesToKeep()
{
    const std::string path = GetFilePath();
    struct stat status
    {
    };
    if (::stat(CodePagePathToFileSystem(path).c_str(), &status) != 0)
    {
        if (errno != ENOENT)
            return false;
        clear();
        return true;
    }
    CVYRMemoryArchive archive;
    return archive.LoadFromFile(path) && Read(archive);
}

BOOL CJobsStore::MigrateOldSettings()
{
    CLock lock(m_lock);
    COldSettings oldSettings(m_storeModule);
    const std::string oldPath = oldSettings.GetFilePath();
    if (!FileExists(oldPath))
        return FALSE;
    // The migrated rule joins the rules the rule file holds; when that file
    // cannot be read whole, saving would lose rules, so the migration waits.
    if (!LoadRulesToKeep())
        return FALSE;
    oldSettings.Read();

    CRefCountPtr<CJob> job(new CJob(GetJobModule()));
    oldSettings.ApplyTo(*job);
    // An old file that survived a successful save (it could not be deleted)
    // must not add its rule once more on every load.
    if (HoldsEqualRule(*this, *job))
    {
        ::unlink(CodePagePathToFileSystem(oldPath).c_str());
        return TRUE;
    }
    push_back(job);

    // Until the save succeeds the old file stays, and the next load migrates it
    // again onto the rules of the unchanged rule file.
    if (Save())
        ::unlink(CodePagePathToFileSystem(oldPath).c_str());
    return TRUE;
}

CJobsStore& GetJobsStore()
{
    static CJobsStore store;
    return store;
}
