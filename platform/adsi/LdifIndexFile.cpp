/*
 * Builds a binary index of an LDIF directory and reads it back without parsing the LDIF text.
 * BuildIndex writes, in order: the head, a total size patched in last, the stamp, the root DSE, a
 * table of entries (record offset and length plus normal name), a table of sorted keys for each
 * index, then the list pool and the string pool that those tables point into, and the tail. Write
 * rejects sources too large for 32-bit sizes. Open loads the file, either copied or mapped, and
 * Parse keeps string views into those bytes. The lookups then binary-search the sorted keys, and
 * any damaged offset or number throws Damaged.
 */
#include "platform/adsi/LdifIndexFile.h"

#include "platform/adsi/CacheFile.h"

#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
// The format's name and version; a change of layout changes it, so an old index is made again.
constexpr std::string_view kHead = "VYRLDIX1";
// Read both as the file's last bytes and again after the string pool, so a cut-off file fails.
constexpr std::string_view kTail = "VYRLDEND";
// Per entry: record offset (8), record length (4), normal name in the string pool (4 + 4).
constexpr size_t kEntryBytes = 20;
// Per key: key in the string pool (4 + 4), entry list in the list pool (4 + 4).
constexpr size_t kKeyBytes = 16;
// Below this size an index is read into memory: a process that makes one lookup would pay more
// for mapping and unmapping it (the unmap flushes the TLB) than for copying it.
constexpr off_t kLargestReadIndex = 256 * 1024;

// Reads at most limit bytes from the descriptor's position into text; false on a read error.
bool ReadUpTo(int descriptor, size_t limit, std::string& text)
{
    // The buffer is sized first so read writes straight into it; it is shrunk to what arrived.
    text.resize(limit);
    size_t done = 0;
    while (done < limit)
    {
        const ssize_t count = read(descriptor, text.data() + done, limit - done);
        // End of file ends the loop early, leaving fewer than limit bytes.
        if (count == 0)
            break;
        // An interrupted read is retried; its negative count adds nothing below.
        if (count < 0 && errno != EINTR)
            return false;
        done += count > 0 ? static_cast<size_t>(count) : 0;
    }
    text.resize(done);
    return true;
}

// The file is built in memory, then written at once: numbers in the machine's order (the index
// never leaves the machine that made it; another order fails the head check of the total size).
class CIndexWriter
{
public:
    // The value's bytes are copied as they lie in memory, so the machine's byte order is what gets
    // written.
    void PutU32(std::uint32_t value) { m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value); }
    void PutU64(std::uint64_t value) { m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value); }
    void PutText(std::string_view text)
    {
        PutU32(static_cast<std::uint32_t>(text.size()));
        m_bytes.append(text);
    }
    void PutRaw(std::string_view bytes) { m_bytes.append(bytes); }
    // Returned by reference so BuildIndex can patch the size into it and move it out.
    std::string& Bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

// Reads what CIndexWriter wrote; every read past the end throws Damaged.
class CIndexReader
{
public:
    // Only a view is kept, so the bytes must outlive the reader.
    explicit CIndexReader(std::string_view bytes) : m_bytes(bytes) {}

    std::uint32_t U32() { return Read<std::uint32_t>(); }
    std::uint64_t U64() { return Read<std::uint64_t>(); }
    std::string_view Raw(std::uint64_t length)
    {
        // The position never passes the size, so this subtraction cannot wrap, and comparing with
        // what remains avoids adding to the position.
        if (length > m_bytes.size() - m_position)
            throw CLdifIndexFile::Damaged();
        const std::string_view raw = m_bytes.substr(m_position, static_cast<size_t>(length));
        m_position += static_cast<size_t>(length);
        return raw;
    }
    std::string_view Text() { return Raw(U32()); }
    bool AtEnd() const { return m_position == m_bytes.size(); }

private:
    template <class Value> Value Read()
    {
        // Copied rather than cast, since the position need not be aligned.
        Value value = 0;
        std::memcpy(&value, Raw(sizeof value).data(), sizeof value);
        return value;
    }

    std::string_view m_bytes;
    size_t m_position = 0;
};

template <class Value> Value At(std::string_view table, size_t offset)
{
    Value value = 0;
    if (offset + sizeof value > table.size())
        throw CLdifIndexFile::Damaged();
    std::memcpy(&value, table.data() + offset, sizeof value);
    return value;
}

// A name's normal RDNs as one key: each RDN with its length before it, so no value can make
// two names alike.
std::string RdnsKey(const std::vector<std::string>& rdns)
{
    CIndexWriter key;
    // Names {"cn=a", "dc=b"} become the 32-bit length 4, then "cn=a", then 4 again, then "dc=b".
    for (const std::string& rdn : rdns)
        key.PutText(rdn);
    return std::move(key.Bytes());
}

// Undoes RdnsKey; a key that ends inside a length or a text throws Damaged.
std::vector<std::string> RdnsOfKey(std::string_view key)
{
    CIndexReader reader(key);
    std::vector<std::string> rdns;
    while (!reader.AtEnd())
        rdns.emplace_back(reader.Text());
    return rdns;
}

void PutEntry(CIndexWriter& writer, const CDirectoryEntry& entry)
{
    writer.PutText(entry.Dn());
    writer.PutU32(static_cast<std::uint32_t>(entry.Attributes().size()));
    for (const auto& [name, values] : entry.Attributes())
    {
        writer.PutText(name);
        writer.PutU32(static_cast<std::uint32_t>(values.size()));
        for (const std::string& value : values)
            writer.PutText(value);
    }
}

// Reads PutEntry's layout back; a count that claims more than the bytes hold ends in Damaged.
CDirectoryEntry ReadEntry(CIndexReader& reader)
{
    CDirectoryEntry entry{std::string(reader.Text())};
    for (std::uint32_t attributes = reader.U32(); attributes > 0; --attributes)
    {
        const std::string name(reader.Text());
        for (std::uint32_t values = reader.U32(); values > 0; --values)
            entry.AddValue(name, std::string(reader.Text()));
    }
    return entry;
}

// The pools that the tables point into, filled while the tables are written.
struct Pools
{
    std::string strings;
    // Entry numbers of all lists, laid end to end; the tables give a list's first position and
    // count in elements, not bytes.
    std::vector<std::uint32_t> lists;

    void PutString(CIndexWriter& table, std::string_view text)
    {
        // The offset is taken before appending, so it is where the text starts.
        table.PutU32(static_cast<std::uint32_t>(strings.size()));
        table.PutU32(static_cast<std::uint32_t>(text.size()));
        strings.append(text);
    }
    void PutList(CIndexWriter& table, const std::vector<size_t>& entries)
    {
        table.PutU32(static_cast<std::uint32_t>(lists.size()));
        table.PutU32(static_cast<std::uint32_t>(entries.size()));
        lists.insert(lists.end(), entries.begin(), entries.end());
    }
};

using KeyedLists = std::vector<std::pair<std::string_view, const std::vector<size_t>*>>;

void PutIndex(CIndexWriter& writer, Pools& pools, std::string_view attribute, KeyedLists keys)
{
    // Sorting by the views compares bytes, the same order as the < that ListOf's binary search
    // uses.
    std::sort(keys.begin(), keys.end());
    writer.PutText(attribute);
    writer.PutU32(static_cast<std::uint32_t>(keys.size()));
    for (const auto& [key, entries] : keys)
    {
        pools.PutString(writer, key);
        pools.PutList(writer, *entries);
    }
}

std::string BuildIndex(const CLdifIndexFile::Source& source)
{
    CIndexWriter writer;
    Pools pools;
    writer.PutRaw(kHead);
    writer.PutU64(0); // the total size, set when it is known
    writer.PutText(source.stamp);
    PutEntry(writer, *source.rootDse);

    // Entry i's record and its name are written together, so this must hold one name per record,
    // in the same order.
    const std::vector<std::vector<std::string>>& rdns = *source.normalizedRdns;
    std::vector<std::string> nameKeys;
    nameKeys.reserve(rdns.size());
    writer.PutU64(source.records.size());
    for (size_t entry = 0; entry < source.records.size(); ++entry)
    {
        // Records are views into fileText, so their distance from its start is their offset; a
        // record 120 bytes into the text is stored as 120.
        writer.PutU64(static_cast<std::uint64_t>(source.records[entry].data() - source.fileText.data()));
        writer.PutU32(static_cast<std::uint32_t>(source.records[entry].size()));
        // Kept so that the names index below can point into these keys.
        nameKeys.push_back(RdnsKey(rdns[entry]));
        pools.PutString(writer, nameKeys.back());
    }

    // The names are an index of their own, under a name no attribute has.
    writer.PutU32(static_cast<std::uint32_t>(source.indexes->size() + 1));
    // Each name leads to a list of just its own entry; these lists must live until PutIndex has
    // copied them, since names holds pointers to them.
    std::vector<std::vector<size_t>> single(rdns.size());
    KeyedLists names;
    for (size_t entry = 0; entry < rdns.size(); ++entry)
    {
        single[entry] = {entry};
        names.emplace_back(nameKeys[entry], &single[entry]);
    }
    // Lookup refuses the empty attribute, so only EntriesNamed reaches this index.
    PutIndex(writer, pools, "", std::move(names));
    for (const auto& [attribute, index] : *source.indexes)
    {
        KeyedLists keys;
        for (const auto& [key, entries] : index)
            keys.emplace_back(key, &entries);
        PutIndex(writer, pools, attribute, std::move(keys));
    }

    writer.PutU64(pools.lists.size());
    writer.PutRaw(
        {reinterpret_cast<const char*>(pools.lists.data()), pools.lists.size() * sizeof(std::uint32_t)});
    // Pool offsets are 32 bits; an empty result makes Write give up.
    if (pools.strings.size() > UINT32_MAX)
        return {};
    writer.PutU64(pools.strings.size());
    writer.PutRaw(pools.strings);
    writer.PutRaw(kTail);
    std::string& bytes = writer.Bytes();
    const std::uint64_t total = bytes.size();
    // The total goes over the placeholder right after the head; Parse compares it with the bytes
    // it has, so a file that is shorter, longer or in another byte order fails.
    std::memcpy(bytes.data() + kHead.size(), &total, sizeof total);
    return std::move(bytes);
}

} // namespace

std::string CLdifIndexFile::PathFor(const std::string& ldifPath)
{
    return CCacheFile::PathFor("ldif-", ldifPath, ".index");
}

// Only read and write permissions of mode are kept for the file.
bool CLdifIndexFile::Write(const std::string& path, const Source& source, mode_t mode)
{
    // Sizes are kept in 32 bits: a directory beyond that is simply read whole.
    if (source.fileText.size() > UINT32_MAX || source.records.size() > UINT32_MAX / 2)
        return false;
    const std::string bytes = BuildIndex(source);
    if (bytes.empty())
        return false;
    return CCacheFile::WriteAtomically(path, {bytes}, mode & 0666);
}

bool CLdifIndexFile::Load(const std::string& path)
{
    // Both are cleared so a failed load leaves no view of earlier bytes.
    m_smallFile.clear();
    m_bytes = {};
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status = {};
    // One byte beyond the size sees a file that grew meanwhile: that is no whole index.
    const bool small =
        fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size < kLargestReadIndex;
    const bool readWhole =
        small && ReadUpTo(descriptor, static_cast<size_t>(status.st_size) + 1, m_smallFile);
    close(descriptor);
    if (small)
    {
        // The view points at the member copy, which must stay until the next Load.
        m_bytes = m_smallFile;
        return readWhole;
    }
    if (!m_file.Open(path))
        return false;
    m_bytes = m_file.Bytes();
    return true;
}

// The stamp must equal the one written with the index; damage found while parsing is answered with
// false.
bool CLdifIndexFile::Open(const std::string& path, std::string_view stamp)
{
    if (!Load(path))
        return false;
    try
    {
        return Parse(stamp);
    }
    catch (const Damaged&)
    {
        return false;
    }
}

bool CLdifIndexFile::Parse(std::string_view stamp)
{
    const std::string_view bytes = m_bytes;
    CIndexReader reader(bytes);
    // The reads before succeeded only if at least 16 bytes exist, so taking the tail from the end
    // cannot wrap.
    if (reader.Raw(kHead.size()) != kHead || reader.U64() != bytes.size() ||
        bytes.substr(bytes.size() - kTail.size()) != kTail || reader.Text() != stamp)
        return false;
    m_rootDse = ReadEntry(reader);
    const std::uint64_t entryCount = reader.U64();
    // Bounding the count by size divided by 20 keeps the multiplication below from overflowing: a
    // 1000-byte file allows at most 50 entries.
    if (entryCount > bytes.size() / kEntryBytes)
        return false;
    m_entryCount = static_cast<size_t>(entryCount);
    m_entries = reader.Raw(entryCount * kEntryBytes);
    for (std::uint32_t indexes = reader.U32(); indexes > 0; --indexes)
    {
        Index index;
        const std::string_view attribute = reader.Text();
        index.keyCount = reader.U32();
        // The count is widened before the multiplication so it cannot overflow 32 bits; Raw
        // rejects a table longer than the file.
        index.keys = reader.Raw(static_cast<std::uint64_t>(index.keyCount) * kKeyBytes);
        m_indexes.emplace(attribute, index);
    }
    const std::uint64_t listCount = reader.U64();
    if (listCount > bytes.size() / sizeof(std::uint32_t))
        return false;
    m_lists = reader.Raw(listCount * sizeof(std::uint32_t));
    m_strings = reader.Raw(reader.U64());
    // The tail must come exactly where the pools end, so every stored length has to add up.
    return reader.Raw(kTail.size()) == kTail && reader.AtEnd();
}

std::pair<std::uint64_t, std::uint32_t> CLdifIndexFile::RecordSpan(size_t entry) const
{
    if (entry >= m_entryCount)
        throw Damaged();
    // Record offset at byte 0 and length at byte 8 of the entry's 20-byte slot.
    return {At<std::uint64_t>(m_entries, entry * kEntryBytes),
            At<std::uint32_t>(m_entries, entry * kEntryBytes + 8)};
}

std::vector<std::string> CLdifIndexFile::NormalizedRdns(size_t entry) const
{
    if (entry >= m_entryCount)
        throw Damaged();
    // The name's pool offset and length sit at bytes 12 and 16 of the slot.
    const size_t at = entry * kEntryBytes + 12;
    return RdnsOfKey(PoolText(At<std::uint32_t>(m_entries, at), At<std::uint32_t>(m_entries, at + 4)));
}

std::vector<size_t> CLdifIndexFile::EntriesNamed(const std::vector<std::string>& normalizedRdns) const
{
    const auto names = m_indexes.find(std::string_view());
    // An index without its names index was not made by BuildIndex.
    if (names == m_indexes.end())
        throw Damaged();
    return ListOf(names->second, RdnsKey(normalizedRdns));
}

std::optional<std::vector<size_t>> CLdifIndexFile::Lookup(std::string_view attribute,
                                                          std::string_view key) const
{
    // Nothing means the attribute is not indexed; an empty list means it is indexed but no entry
    // has the key.
    const auto index = attribute.empty() ? m_indexes.end() : m_indexes.find(attribute);
    if (index == m_indexes.end())
        return std::nullopt;
    return ListOf(index->second, key);
}

std::vector<size_t> CLdifIndexFile::ListOf(const Index& index, std::string_view key) const
{
    const auto keyAt = [&](std::uint32_t position)
    {
        const size_t at = static_cast<size_t>(position) * kKeyBytes;
        return PoolText(At<std::uint32_t>(index.keys, at), At<std::uint32_t>(index.keys, at + 4));
    };
    std::uint32_t low = 0;
    std::uint32_t high = index.keyCount;
    // Lower bound: low ends at the first key not less than the one sought. With keys a, c, e and c
    // sought, middle 1 gives high 1, middle 0 gives low 1, and position 1 holds c.
    while (low < high)
    {
        // Written this way so low plus high cannot overflow.
        const std::uint32_t middle = low + (high - low) / 2;
        if (keyAt(middle) < key)
            low = middle + 1;
        else
            high = middle;
    }
    std::vector<size_t> entries;
    // A missing key gives an empty list.
    if (low == index.keyCount || keyAt(low) != key)
        return entries;
    // The list's first position and count follow the key's offset and length in its 16-byte slot.
    const size_t at = static_cast<size_t>(low) * kKeyBytes + 8;
    const std::uint32_t first = At<std::uint32_t>(index.keys, at);
    const std::uint32_t count = At<std::uint32_t>(index.keys, at + 4);
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::uint32_t entry =
            At<std::uint32_t>(m_lists, (static_cast<size_t>(first) + i) * sizeof(std::uint32_t));
        // Every number is checked against the entry count, so callers may pass it to RecordSpan
        // and NormalizedRdns.
        if (entry >= m_entryCount)
            throw Damaged();
        entries.push_back(entry);
    }
    return entries;
}

std::string_view CLdifIndexFile::PoolText(std::uint32_t offset, std::uint32_t length) const
{
    // The offset is checked first, so the subtraction cannot wrap.
    if (offset > m_strings.size() || length > m_strings.size() - offset)
        throw Damaged();
    return m_strings.substr(offset, length);
}
