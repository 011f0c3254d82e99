#pragma once
// Files that the service keeps in the cache folder below the platform root (the LDIF directory's
// index, the copy of the rule file): named after the file they are made from, and written whole
// under a temporary name and renamed into place, so that a reader never sees one cut short.

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

class CCacheFile
{
public:
    // The cache file of that kind for the source path: prefix, a stable hash of the path, suffix.
    static std::string PathFor(std::string_view prefix, const std::string& sourcePath,
                               std::string_view suffix);

    // Writes the parts one after another as the file at the path (its folder made when missing),
    // with exactly the mode; false, leaving no temporary behind, when any step fails.
    static bool WriteAtomically(const std::string& path, std::initializer_list<std::string_view> parts,
                                mode_t mode);
};
