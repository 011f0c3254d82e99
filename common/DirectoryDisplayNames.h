#pragma once
// The display names of the objects that a sender's entry names (its manager and its delegates),
// fetched in one search of the Global Catalog for all of them at once: each name costs the lookup
// no round trip of its own, a name listed twice is read once, and the whole lookup stays within
// the one time limit of its bind.

#include "platform/adsi/Adsi.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CDirectoryDisplayNames
{
public:
    // Reads the display names of the distinguished names (texts of the system code page) through
    // the search interface. A failed search leaves every name without a display name, as a
    // failed read of one name does.
    void Read(IDirectorySearch* search, const std::vector<std::string>& distinguishedNames);
    // The display name of a name that was read; empty when it has none or does not exist.
    std::string Find(const std::string& distinguishedName) const;

private:
    // Keeps the display names of the rows whose names were asked for.
    void ReadRows(IDirectorySearch* search, ADS_SEARCH_HANDLE handle, const std::set<std::string>& asked);

    // By the name's normal form, so that the spelling of the search's rows does not matter.
    std::map<std::string, std::string> m_byName;
};
