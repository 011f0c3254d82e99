/*
 * Builds a list of count rules, each holding five org units and five senders named after the rule
 * index, and can write that list to a file through a memory archive.
 */
#include "bench/ExampleRules.h"

#include "common/OrgUnits.h"
#include "common/Users.h"
#include "common/VYRMemoryArchive.h"

CJobs ExampleRules(int count)
{
    CJobs jobs;
    for (int index = 0; index < count; ++index)
    {
        CRefCountPtr<CJob> job(new CJob(nullptr));
        job->SetName("Rule " + std::to_string(index));
        for (int unit = 0; unit < 5; ++unit)
        {
            // index * 10 + unit keeps names distinct between rules: rule 2 holds teams 20 to 24.
            const std::string name = "firma.local/Vertrieb/Team " + std::to_string(index * 10 + unit);
            job->GetOrgUnits()->insert(CRefCountPtr<COrgUnit>(new COrgUnit(name.c_str(), "OU=Team")));
            job->GetSenders()->insert(
                CRefCountPtr<CUser>(new CUser((name + "/User").c_str(), "user@firma.local")));
        }
        jobs.push_back(job);
    }
    return jobs;
}

bool WriteExampleRules(const std::string& path, int count)
{
    CVYRMemoryArchive written;
    ExampleRules(count).Write(written);
    // The result is SaveToFile's own success flag.
    return written.SaveToFile(path);
}
