#pragma once
// A rule's replacement table: text to replace mapped to its replacement followed by one flag
// character, "1" for an active entry and "0" for an inactive one. Keys are ordered by the
// case-sensitive comparison of the system code page.

#include "platform/win32/WinTypes.h"

#include <map>
#include <string>

class CVYRMemoryArchive;

struct PredReplacementKeys
{
    bool operator()(const std::string& first, const std::string& second) const;
};

class CReplacements : public std::map<std::string, std::string, PredReplacementKeys>
{
public:
    using std::map<std::string, std::string, PredReplacementKeys>::map;

    // Stores the replacement with the flag digit appended, replacing an entry of the same key.
    void Set(const std::string& key, const std::string& replacement, int flag);
    // False when the key is missing or its value is empty; otherwise the replacement without
    // its flag character and whether that character is "1".
    bool Get(const std::string& key, std::string& replacement, bool& active) const;

    CVYRMemoryArchive& Write(CVYRMemoryArchive& archive) const;
    CVYRMemoryArchive& Read(CVYRMemoryArchive& archive);
};
