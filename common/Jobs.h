#pragma once
// The ordered rule list: the first rule in the list that applies to a message wins.

#include "common/Job.h"
#include "common/RefCountPtr.h"
#include "platform/win32/ModuleFile.h"
#include "platform/win32/WinTypes.h"

#include <list>
#include <memory>
#include <string>

class CVYRMemoryArchive;

class CJobs : public std::list<CRefCountPtr<CJob>>
{
public:
    static constexpr DWORD ListVersion = 1;

    CJobs() = default;
    CJobs(const CJobs&) = default;
    CJobs& operator=(const CJobs&) = default;
    virtual ~CJobs() = default;

    // The module whose folder the default template paths of read rules lie in.
    HMODULE GetJobModule() const { return m_jobModule; }
    void SetJobModule(HMODULE module) { m_jobModule = module; }

    // The list header and every rule record in list order; returns 1.
    BOOL Write(CVYRMemoryArchive& archive) const;
    // Replaces the list with the rules of the archive and switches off the rules whose last
    // valid day has passed. Returns 0 at a record with a wrong magic number (the rules before
    // it stay in the list), 1 otherwise.
    BOOL Read(CVYRMemoryArchive& archive);
    // The two steps of Read: the records as the file holds them, then the validity dates.
    BOOL ReadRecords(CVYRMemoryArchive& archive);
    // Replaces the list with the rules of a whole rule file read for choosing (see
    // CJob::ReadForChoosing); the rules share the file's bytes. False, with the list empty, when
    // a record or the file is not in the regular form: ReadRecords then reads it, and tells what
    // is wrong with it.
    bool ReadRecordsForChoosing(const CJob::CFileBytes& file);
    // Switches off every rule whose use-validity switch is on and whose last valid day (a local
    // date) lies before the local date of `now` (seconds since 1970 UTC).
    void SwitchOffExpiredRules(LONGLONG now);

    // Removes the entry that holds exactly this rule object; 1 when one was removed.
    BOOL Remove(const CJob* job);

    // The first active rule other than skip whose units (respectively senders, by canonical name
    // or address) hold the name; empty when there is none.
    CRefCountPtr<CJob> FindJobByOrgUnit(const std::string& name, const CJob* skip) const;
    CRefCountPtr<CJob> FindJobByUser(const std::string& name, const CJob* skip) const;

private:
    HMODULE m_jobModule = nullptr;
};
