#include "common/RuleFileSnapshot.h"

#include "platform/adsi/CacheFile.h"
#include "platform/adsi/MappedFile.h"
#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// The format's name and version; a change of layout changes it, so an old copy is made again.
constexpr char kMagic[8] = {'V', 'Y', 'R', 'R', 'U', 'L', 'S', '1'};

// Numbers in the machine's order: the copy never leaves the machine that made it.
struct Header
{
    char magic[8];
    std::uint64_t totalSize; // header and bytes: a copy cut short fails this
    std::uint64_t device;
    std::uint64_t inode;
    std::int64_t size;
    std::int64_t modifiedSeconds;
    std::int64_t modifiedNanoseconds;
    std::int64_t changedSeconds;
    std::int64_t changedNanoseconds;
};

Header HeaderFor(const struct stat& ruleFile)
{
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.totalSize = sizeof(Header) + static_cast<std::uint64_t>(ruleFile.st_size);
    header.device = ruleFile.st_dev;
    header.inode = ruleFile.st_ino;
    header.size = ruleFile.st_size;
    header.modifiedSeconds = ruleFile.st_mtim.tv_sec;
    header.modifiedNanoseconds = ruleFile.st_mtim.tv_nsec;
    header.changedSeconds = ruleFile.st_ctim.tv_sec;
    header.changedNanoseconds = ruleFile.st_ctim.tv_nsec;
    return header;
}

// File time stamps come from a coarse clock (whole seconds on some file systems): a rule file
// whose times lie this far before the read began cannot change again and keep them.
constexpr time_t kTimeStampResolution = 2;

bool IsBefore(const timespec& first, const timespec& second)
{
    return first.tv_sec < second.tv_sec || (first.tv_sec == second.tv_sec && first.tv_nsec < second.tv_nsec);
}

bool HasSettled(const struct stat& ruleFile, timespec readStarted)
{
    readStarted.tv_sec -= kTimeStampResolution;
    return IsBefore(ruleFile.st_mtim, readStarted) && IsBefore(ruleFile.st_ctim, readStarted);
}

} // namespace

std::string CRuleFileSnapshot::PathFor(const std::string& ruleFilePath)
{
    return CCacheFile::PathFor("rules-", ruleFilePath, ".copy");
}

bool CRuleFileSnapshot::Map(const std::string& path, const struct stat& ruleFile, CJob::CFileBytes& bytes)
{
    auto mapped = std::make_shared<CMappedFile>();
    if (!mapped->Open(path))
        return false;
    const std::string_view contents = mapped->Bytes();
    const Header expected = HeaderFor(ruleFile);
    if (contents.size() < sizeof(Header) || contents.size() != expected.totalSize ||
        std::memcmp(contents.data(), &expected, sizeof(Header)) != 0)
        return false;
    const char* first = contents.data() + sizeof(Header);
    bytes = {std::shared_ptr<const char[]>(mapped, first), contents.size() - sizeof(Header)};
    return true;
}

bool CRuleFileSnapshot::Write(const std::string& path, const struct stat& ruleFile, std::string_view bytes,
                              timespec readStarted)
{
    if (!HasSettled(ruleFile, readStarted) || bytes.empty() ||
        static_cast<std::uint64_t>(ruleFile.st_size) != bytes.size())
        return false;
    const Header header = HeaderFor(ruleFile);
    return CCacheFile::WriteAtomically(path, {{reinterpret_cast<const char*>(&header), sizeof header}, bytes},
                                       ruleFile.st_mode & 0640);
}
