#pragma once
// A set of senders ordered case-insensitively by canonical name; at most one user per name.
// Users without a canonical name (the excluded senders migrated from the old settings file
// carry only an address) are told apart by their address, so none of them is lost.

#include "common/RefCountPtr.h"
#include "common/RefCountedT.h"
#include "common/User.h"

#include <set>
#include <string_view>

class CVYRMemoryArchive;

struct PredUsersSort
{
    bool operator()(const CRefCountPtr<CUser>& first, const CRefCountPtr<CUser>& second) const;
};

class CUsers : public CRefCountedT<SingleThreadedModel>, public std::set<CRefCountPtr<CUser>, PredUsersSort>
{
public:
    // The first user whose canonical name, or else whose address, equals the name without
    // regard to case; empty when there is none. An empty name matches nobody.
    CRefCountPtr<CUser> Find(const std::string& name) const;
    // Whether Find would find the name in the set that a stored record set gives (see
    // RecordSetArchive::AnyStoredRecord), without building it.
    static bool StoredSetHolds(std::string_view stored, const std::string& name);

    CVYRMemoryArchive& Write(CVYRMemoryArchive& archive) const;
    CVYRMemoryArchive& Read(CVYRMemoryArchive& archive);
};
