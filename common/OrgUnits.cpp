#include "common/OrgUnits.h"

#include "common/RecordSetArchive.h"
#include "platform/win32/CodePage.h"

#include <cstring>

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

bool COrgUnits::StoredSetHolds(std::string_view stored, const std::string& name)
{
    // Of units stored twice under one name the set keeps one, which the name finds all the same.
    const std::size_t length = std::strlen(name.c_str());
    return length != 0 &&
           RecordSetArchive::AnyStoredRecord(stored, [&](DWORD, std::string_view key, std::string_view)
                                             { return RecordSetArchive::EqualNoCase(key, name, length); });
}

CVYRMemoryArchive& COrgUnits::Write(CVYRMemoryArchive& archive) const
{
    return RecordSetArchive::Write(archive, *this);
}

CVYRMemoryArchive& COrgUnits::Read(CVYRMemoryArchive& archive)
{
    return RecordSetArchive::Read<COrgUnit>(archive, *this);
}
