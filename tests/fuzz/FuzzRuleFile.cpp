// The rule file readers under any bytes. Properties: no input breaks them; what the whole read
// reads it writes so that reading and writing that again gives the same bytes (Write(Read(x)) is
// a fixed point of Read and Write); and a file that the read for choosing takes gives the same
// answers for every stored name, and the same rules, as its whole read.

#include "common/Jobs.h"
#include "common/VYRMemoryArchive.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTempFolder.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::string& InputPath()
{
    static std::string path;
    return path;
}

CJobs ReadWhole(const std::string& bytes)
{
    std::ofstream(InputPath(), std::ios::binary | std::ios::trunc) << bytes;
    CVYRMemoryArchive archive;
    FUZZ_CHECK(archive.LoadFromFile(InputPath()));
    CJobs rules;
    rules.ReadRecords(archive);
    return rules;
}

std::string Written(const CJobs& rules)
{
    CVYRMemoryArchive written;
    rules.Write(written);
    return std::string(reinterpret_cast<const char*>(written.GetData()), written.GetSize());
}

// The rules of the bytes, as the store reads its file, written back.
std::string ReadAndWrite(const std::string& bytes)
{
    return Written(ReadWhole(bytes));
}

template <class Set> bool Holds(const CRefCountPtr<Set>& set, const std::string& name)
{
    return set && set->Find(name);
}

// Every name and address that the whole read's sets hold, and their upper-case forms.
std::vector<std::string> StoredNames(const CJob& rule)
{
    std::vector<std::string> names;
    if (rule.GetOrgUnits())
        for (const auto& unit : *rule.GetOrgUnits())
            names.push_back(unit->GetCanonicalName());
    for (const CRefCountPtr<CUsers>& users : {rule.GetSenders(), rule.GetExcludedSenders()})
    {
        if (!users)
            continue;
        for (const auto& user : *users)
        {
            names.push_back(user->GetCanonicalName());
            names.push_back(user->GetSmtpAddress());
        }
    }
    const std::size_t stored = names.size();
    for (std::size_t i = 0; i < stored; ++i)
    {
        std::string upper = names[i];
        for (char& c : upper)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        names.push_back(upper);
    }
    return names;
}

void CheckReadForChoosing(const std::string& bytes)
{
    std::shared_ptr<char[]> data(new char[bytes.size() + 1]);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    CJobs chosen;
    if (!chosen.ReadRecordsForChoosing({data, bytes.size()}))
        return; // left to the whole read
    const CJobs whole = ReadWhole(bytes);
    FUZZ_CHECK(chosen.size() == whole.size());
    auto wholeRule = whole.begin();
    for (auto rule = chosen.begin(); rule != chosen.end(); ++rule, ++wholeRule)
        for (const std::string& name : StoredNames(**wholeRule))
        {
            FUZZ_CHECK((*rule)->OrgUnitsHold(name) == Holds((*wholeRule)->GetOrgUnits(), name));
            FUZZ_CHECK((*rule)->SendersHold(name) == Holds((*wholeRule)->GetSenders(), name));
            FUZZ_CHECK((*rule)->ExcludedSendersHold(name) == Holds((*wholeRule)->GetExcludedSenders(), name));
        }
    FUZZ_CHECK(Written(chosen) == Written(whole));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string folder = MakeFuzzFolder("rules");
    InputPath() = folder + "/rules.dat";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string once = ReadAndWrite(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(ReadAndWrite(once) == once);
    CheckReadForChoosing(std::string(reinterpret_cast<const char*>(data), size));
    CheckReadForChoosing(once);
    return 0;
}
