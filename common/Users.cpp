#include "common/Users.h"

#include "common/RecordSetArchive.h"
#include "platform/win32/CodePage.h"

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

CVYRMemoryArchive& CUsers::Write(CVYRMemoryArchive& archive) const
{
    return RecordSetArchive::Write(archive, *this);
}

CVYRMemoryArchive& CUsers::Read(CVYRMemoryArchive& archive)
{
    return RecordSetArchive::Read<CUser>(archive, *this);
}
