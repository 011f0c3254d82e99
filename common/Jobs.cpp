/*
 * Reads, writes and searches the rule list in the archive form. Write puts the list version and
 * count, then each rule's record in list order. Read fills the list through ReadRecords, the
 * archive's own reader, and then switches off expired rules. ReadRecordsForChoosing walks the same
 * bytes with the record scanner and accepts only a file that is regular from start to end;
 * otherwise it leaves the list empty, so the caller can fall back to ReadRecords. The two finders
 * return the first active rule in list order.
 */
#include "common/Jobs.h"

#include "common/JobRecordScanner.h"
#include "common/VYRMemoryArchive.h"

#include <ctime>

BOOL CJobs::Write(CVYRMemoryArchive& archive) const
{
    archive.WriteDword(ListVersion).WriteDword(static_cast<DWORD>(size()));
    for (const CRefCountPtr<CJob>& job : *this)
        if (!job->Write(archive))
            return FALSE;
    return TRUE;
}

BOOL CJobs::Read(CVYRMemoryArchive& archive)
{
    const BOOL complete = ReadRecords(archive);
    SwitchOffExpiredRules(std::time(nullptr));
    return complete;
}

BOOL CJobs::ReadRecords(CVYRMemoryArchive& archive)
{
    clear();
    DWORD listVersion = 0;
    DWORD count = 0;
    archive.ReadValue(listVersion).ReadValue(count);

    // A count above the records present ends at the first magic number that
    // cannot be read.
    for (DWORD index = 0; index < count; ++index)
    {
        CRefCountPtr<CJob> job(new CJob(m_jobModule));
        if (!job->Read(archive))
            return FALSE;
        push_back(job);
    }
    return TRUE;
}

bool CJobs::ReadRecordsForChoosing(const CJob::CFileBytes& file)
{
    clear();
    CJobRecordScanner scanner(file.View());
    scanner.Dword(); // the list version
    // A count larger than the records present stops the loop at a failed scan or a null rule, and
    // the check below then rejects the file.
    const DWORD count = scanner.Dword();
    for (DWORD index = 0; index < count && scanner.Ok(); ++index)
    {
        CRefCountPtr<CJob> job = CJob::ReadForChoosing(scanner, file, m_jobModule);
        if (!job)
            break;
        push_back(job);
    }
    // Accepted only when every counted record was read and no byte is left. For example, a count
    // of 3 with three records and then 4 stray bytes gives false and an empty list.
    if (scanner.Ok() && size() == count && scanner.Remaining() == 0)
        return true;
    clear();
    return false;
}

void CJobs::SwitchOffExpiredRules(LONGLONG now)
{
    // Only in memory: the file learns of it when the list is saved again.
    for (const CRefCountPtr<CJob>& job : *this)
        if (job->IsExpiredAt(now))
            job->SetActive(0);
}

BOOL CJobs::Remove(const CJob* job)
{
    for (auto entry = begin(); entry != end(); ++entry)
    {
        if (entry->Get() == job)
        {
            erase(entry);
            return TRUE;
        }
    }
    return FALSE;
}

CRefCountPtr<CJob> CJobs::FindJobByOrgUnit(const std::string& name, const CJob* skip) const
{
    for (const CRefCountPtr<CJob>& job : *this)
        if (job.Get() != skip && job->GetActive() && job->OrgUnitsHold(name))
            return job;
    return {};
}

CRefCountPtr<CJob> CJobs::FindJobByUser(const std::string& name, const CJob* skip) const
{
    for (const CRefCountPtr<CJob>& job : *this)
        if (job.Get() != skip && job->GetActive() && job->SendersHold(name))
            return job;
    return {};
}
