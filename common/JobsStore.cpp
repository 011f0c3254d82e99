#include "common/JobsStore.h"

#include "common/OldSettings.h"
#include "common/Paths.h"
#include "common/VYRMemoryArchive.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool FileExists(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0;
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
} // namespace

BOOL CJobsStore::Init(HMODULE module)
{
    m_storeModule = module;
    SetJobModule(module);
    return Load();
}

BOOL CJobsStore::Load()
{
    if (MigrateOldSettings())
        return TRUE;
    CVYRMemoryArchive archive;
    if (!archive.LoadFromFile(GetFilePath()))
        return FALSE;
    Read(archive);
    return TRUE;
}

bool CJobsStore::Save() const
{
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
    if (::stat(path.c_str(), &status) != 0)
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
        ::unlink(oldPath.c_str());
        return TRUE;
    }
    push_back(job);

    // Until the save succeeds the old file stays, and the next load migrates it
    // again onto the rules of the unchanged rule file.
    if (Save())
        ::unlink(oldPath.c_str());
    return TRUE;
}

CJobsStore& GetJobsStore()
{
    static CJobsStore store;
    return store;
}
