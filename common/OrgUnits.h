#pragma once
// A set of organisational units ordered case-insensitively by canonical name; at most one unit
// per name.

#include "common/OrgUnit.h"
#include "common/RefCountPtr.h"
#include "common/RefCountedT.h"

#include <set>
#include <string_view>

class CVYRMemoryArchive;

struct PredOrgUnitsSort
{
    bool operator()(const CRefCountPtr<COrgUnit>& first, const CRefCountPtr<COrgUnit>& second) const;
};

class COrgUnits : public CRefCountedT<SingleThreadedModel>,
                  public std::set<CRefCountPtr<COrgUnit>, PredOrgUnitsSort>
{
public:
    // The first unit whose canonical name equals the name without regard to case; empty when
    // there is none. An empty name matches no unit.
    CRefCountPtr<COrgUnit> Find(const std::string& name) const;
    // Whether Find would find the name in the set that a stored record set gives (see
    // RecordSetArchive::AnyStoredRecord), without building it.
    static bool StoredSetHolds(std::string_view stored, const std::string& name);

    CVYRMemoryArchive& Write(CVYRMemoryArchive& archive) const;
    CVYRMemoryArchive& Read(CVYRMemoryArchive& archive);
};
