#include "common/Users.h"

#include "common/VYRMemoryArchive.h"
#include "platform/win32/CodePage.h"

namespace
{
// Set version of the stored record set.
constexpr DWORD kRecordSetVersion = 1;
// A stored record is two strings.
constexpr DWORD kMinRecordBytes = 2 * CVYRMemoryArchive::kMinStringBytes;
} // namespace

bool PredUsersSort::operator()(const CRefCountPtr<CUser>& first, const CRefCountPtr<CUser>& second) const
{
    const int byKey = _mbsicmp(first->Key().c_str(), second->Key().c_str());
    if (byKey != 0)
        return byKey < 0;
    // Users without a canonical name are known by their address alone: keep them
    // apart by it.
    if (!first->Key().empty())
        return false;
    return _mbsicmp(first->SecondString().c_str(), second->SecondString().c_str()) < 0;
}

CRefCountPtr<CUser> CUsers::Find(const std::string& name) const
{
    // An empty name (a sender the directory does not know) must not match a user
    // without a canonical name.
    if (name.empty())
        return {};
    for (const CRefCountPtr<CUser>& user : *this)
        if (_mbsicmp(user->Key().c_str(), name.c_str()) == 0)
            return user;
    for (const CRefCountPtr<CUser>& user : *this)
        if (_mbsicmp(user->SecondString().c_str(), name.c_str()) == 0)
            return user;
    return {};
}

CVYRMemoryArchive& CUsers::Write(CVYRMemoryArchive& archive) const
{
    archive.WriteDword(kRecordSetVersion).WriteDword(static_cast<DWORD>(size()));
    for (const CRefCountPtr<CUser>& user : *this)
        archive.WriteString(user->Key()).WriteString(user->SecondString());
    return archive;
}

CVYRMemoryArchive& CUsers::Read(CVYRMemoryArchive& archive)
{
    clear();
    DWORD version = 0;
    DWORD count = 0;
    archive.ReadValue(version).ReadValue(count);
    if (!archive.CanHold(count, kMinRecordBytes))
        return archive;
    for (DWORD index = 0; index < count; ++index)
    {
        std::string canonicalName;
        std::string smtpAddress;
        archive.ReadString(canonicalName).ReadString(smtpAddress);
        insert(CRefCountPtr<CUser>(new CUser(canonicalName.c_str(), smtpAddress.c_str())));
    }
    return archive;
}
