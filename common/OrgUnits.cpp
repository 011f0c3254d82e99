#include "common/OrgUnits.h"

#include "common/VYRMemoryArchive.h"
#include "platform/win32/CodePage.h"

namespace
{
// Set version of the stored record set.
constexpr DWORD kRecordSetVersion = 1;
// A stored record is two strings.
constexpr DWORD kMinRecordBytes = 2 * CVYRMemoryArchive::kMinStringBytes;
} // namespace

bool PredOrgUnitsSort::operator()(const CRefCountPtr<COrgUnit>& first,
                                  const CRefCountPtr<COrgUnit>& second) const
{
    return _mbsicmp(first->Key().c_str(), second->Key().c_str()) < 0;
}

CRefCountPtr<COrgUnit> COrgUnits::Find(const std::string& name) const
{
    // The walk up a sender's units ends with an empty path, which names no unit.
    if (name.empty())
        return {};
    for (const CRefCountPtr<COrgUnit>& unit : *this)
        if (_mbsicmp(unit->Key().c_str(), name.c_str()) == 0)
            return unit;
    return {};
}

CVYRMemoryArchive& COrgUnits::Write(CVYRMemoryArchive& archive) const
{
    archive.WriteDword(kRecordSetVersion).WriteDword(static_cast<DWORD>(size()));
    for (const CRefCountPtr<COrgUnit>& unit : *this)
        archive.WriteString(unit->Key()).WriteString(unit->SecondString());
    return archive;
}

CVYRMemoryArchive& COrgUnits::Read(CVYRMemoryArchive& archive)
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
        std::string distinguishedName;
        archive.ReadString(canonicalName).ReadString(distinguishedName);
        insert(CRefCountPtr<COrgUnit>(new COrgUnit(canonicalName.c_str(), distinguishedName.c_str())));
    }
    return archive;
}
