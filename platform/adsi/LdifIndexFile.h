#pragma once
// The compiled form of an LDIF directory, kept below the platform root, so that a process
// that makes one lookup (a pipe filter starts one for every message) reads the few entries that
// the lookup finds instead of the whole file. It holds where each record lies in the file, each
// entry's normal name, the equality indexes of the in-memory directory and the rootDSE; entries
// are read from the LDIF file itself when a search finds them.
//
// The index names the state of the LDIF file (and of the schema) it was made from; any other
// state makes it stale and it is made again. It is written to a temporary file and renamed, so
// readers in other processes see a whole index or none; one that is cut short or damaged is
// taken as missing.

#include "platform/adsi/DirectoryEntry.h"
#include "platform/adsi/MappedFile.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CLdifIndexFile
{
public:
    // Thrown by the readers when the index points outside itself: the caller reads the LDIF file.
    struct Damaged
    {
    };

    // What an index is made of, as the in-memory directory holds it.
    struct Source
    {
        std::string_view stamp;
        // The text of every entry's record in the LDIF file (views into the mapped file).
        std::vector<std::string_view> records;
        std::string_view fileText;
        const std::vector<std::vector<std::string>>* normalizedRdns = nullptr;
        const std::map<std::string, std::unordered_map<std::string, std::vector<size_t>>>* indexes = nullptr;
        const CDirectoryEntry* rootDse = nullptr;
    };

    // Below the platform root (cache/), one file for each LDIF file's path.
    static std::string PathFor(const std::string& ldifPath);
    // Writes the index atomically (making its folder when needed); false when the folder does not
    // take it (nothing is left behind).
    static bool Write(const std::string& path, const Source& source, mode_t mode);

    // True when the file is a whole index made for the stamp.
    bool Open(const std::string& path, std::string_view stamp);

    size_t EntryCount() const { return m_entryCount; }
    // Where the entry's record lies in the LDIF file: offset and length.
    std::pair<std::uint64_t, std::uint32_t> RecordSpan(size_t entry) const;
    std::vector<std::string> NormalizedRdns(size_t entry) const;
    // The entries with the name (normal RDNs); at most one.
    std::vector<size_t> EntriesNamed(const std::vector<std::string>& normalizedRdns) const;
    // The entries listed for the comparable form of a value; nothing when the attribute (lower
    // case) has no index.
    std::optional<std::vector<size_t>> Lookup(std::string_view attribute, std::string_view key) const;
    const CDirectoryEntry& RootDse() const { return m_rootDse; }

private:
    struct Index
    {
        std::string_view keys; // a table of key records, sorted by key
        std::uint32_t keyCount = 0;
    };

    bool Load(const std::string& path);
    bool Parse(std::string_view stamp);
    std::vector<size_t> ListOf(const Index& index, std::string_view key) const;
    std::string_view PoolText(std::uint32_t offset, std::uint32_t length) const;

    // A small index is read into m_smallFile; a large one is mapped. m_bytes views whichever holds it.
    std::string m_smallFile;
    CMappedFile m_file;
    std::string_view m_bytes;
    size_t m_entryCount = 0;
    std::string_view m_entries;
    std::map<std::string, Index, std::less<>> m_indexes;
    std::string_view m_lists;
    std::string_view m_strings;
    CDirectoryEntry m_rootDse;
};
