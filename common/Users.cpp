#include "common/Users.h"

#include "common/RecordSetArchive.h"
#include "platform/win32/CodePage.h"

#include <cstring>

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
    // An empty name is a sender the directory does not know: a user without a canonical name
    // (an entry of the old settings file) stands for every such sender, while a user with a name
    // but no address never does.
    if (name.empty())
    {
        for (const CRefCountPtr<CUser>& user : *this)
            if (user->Key().empty())
                return user;
        return {};
    }
    for (const CRefCountPtr<CUser>& user : *this)
        if (_mbsicmp(user->Key().c_str(), name.c_str()) == 0)
            return user;
    for (const CRefCountPtr<CUser>& user : *this)
        if (_mbsicmp(user->SecondString().c_str(), name.c_str()) == 0)
            return user;
    return {};
}

bool CUsers::StoredSetHolds(std::string_view stored, const std::string& name)
{
    using RecordSetArchive::AnyStoredRecord;
    using RecordSetArchive::EqualNoCase;
    using RecordSetArchive::IsEmptyAsRead;
    const std::size_t length = std::strlen(name.c_str());
    if (length == 0)
        return AnyStoredRecord(stored, [](DWORD, std::string_view key, std::string_view)
                               { return IsEmptyAsRead(key); });
    // A name may match a user's name or address, in any order; but an address counts only for a
    // user that the set keeps: of users stored under one name, the first. Users without a name are
    // kept apart by their address, so each of them counts.
    auto keptUser = [&stored](DWORD index, std::string_view key)
    {
        if (IsEmptyAsRead(key))
            return true;
        const std::string named(key.substr(0, key.find('\0')));
        return !AnyStoredRecord(stored, [&](DWORD earlier, std::string_view earlierKey, std::string_view)
                                { return earlier < index && EqualNoCase(earlierKey, named, named.size()); });
    };
    return AnyStoredRecord(stored,
                           [&](DWORD index, std::string_view key, std::string_view address) {
                               return EqualNoCase(key, name, length) ||
                                      (EqualNoCase(address, name, length) && keptUser(index, key));
                           });
}

CVYRMemoryArchive& CUsers::Write(CVYRMemoryArchive& archive) const
{
    return RecordSetArchive::Write(archive, *this);
}

CVYRMemoryArchive& CUsers::Read(CVYRMemoryArchive& archive)
{
    return RecordSetArchive::Read<CUser>(archive, *this);
}
