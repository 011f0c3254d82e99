#pragma once
// The display names of the objects that a sender's entry names (its manager and its delegates),
// fetched in one search of the Global Catalog for all of them at once: each name costs the lookup
// no round trip of its own, a name listed twice is read once, and the whole lookup stays within
// the one time limit of its bind. A directory whose entries hold no distinguishedName that a
// filter can find (a plain LDAP server) does not answer that search: each name it left out is
// read on its own, through the same bind and within the same limit. A name whose object does not
// exist or has no display name is left out; any other failure (the directory fell silent, the
// limit ran out) fails the reading, so that a lookup is never taken for complete when it is not.

#include "platform/adsi/Adsi.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CDirectoryDisplayNames
{
public:
    // Reads the display names of the distinguished names (texts of the system code page) through
    // the search interface, and those the search did not return through the opener (base reads
    // of Global Catalog objects). Throws CComError when the directory fails.
    void Read(IDirectorySearch* search, IADsOpenDSObject* opener,
              const std::vector<std::string>& distinguishedNames);
    // The display name of a name that was read; empty when it has none or does not exist.
    std::string Find(const std::string& distinguishedName) const;
    // The object's displayName as text of the system code page; empty when it has none or
    // cannot be read.
    static std::string DisplayNameOf(IADs* object);

private:
    // By normal form, the names as they were spelled.
    using Names = std::map<std::string, std::string>;

    // The names the search returned; the display names of those asked for are kept.
    std::set<std::string> Search(IDirectorySearch* search, const Names& asked);
    std::set<std::string> ReadRows(IDirectorySearch* search, ADS_SEARCH_HANDLE handle, const Names& asked);
    static std::string ReadDisplayName(IADs* object);
    static std::string TextOf(const VARIANT& value);
    void ReadOnItsOwn(IADsOpenDSObject* opener, const std::string& normalName,
                      const std::string& distinguishedName);

    // The normal form of a name as it was spelled: the rows and the callers mostly spell names as
    // they were asked for, and a normal form costs far more than a look-up.
    const std::string& NormalNameOf(const std::string& distinguishedName) const;

    // By the name's normal form, so that the spelling of the search's rows does not matter.
    std::map<std::string, std::string> m_byName;
    // The normal forms of the spellings seen so far.
    mutable std::map<std::string, std::string> m_normalNames;
};
