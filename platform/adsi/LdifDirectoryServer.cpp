#include "platform/adsi/LdifDirectoryServer.h"

#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/LdapText.h"
#include "platform/adsi/LdifReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>

namespace
{
// The attributes that the searches of every message ask for by equality.
constexpr const char* IndexedAttributes[] = {"mail", "proxyAddresses", "distinguishedName", "objectCategory"};

struct CacheSlot
{
    std::string stamp;
    std::shared_ptr<const CLdifDirectoryServer::Content> content;
    std::shared_ptr<const CLdifDirectoryServer::IndexedFile> indexedFile;
};

// What identifies one state of the file: an edit sets its times, a replacement changes its inode.
std::string FileStamp(const struct stat& status)
{
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec) + ":" + std::to_string(status.st_ctim.tv_sec) + "." +
           std::to_string(status.st_ctim.tv_nsec);
}

// The state of the LDIF file and of the schema, which decides how values compare in the indexes.
std::string DirectoryStamp(const struct stat& ldif, const CDirectorySettings& settings)
{
    std::string stamp = settings.LdifPath() + "|" + FileStamp(ldif);
    if (!settings.schemaFile.empty())
    {
        struct stat schema = {};
        stamp += "|" + settings.schemaFile;
        if (stat(settings.schemaFile.c_str(), &schema) == 0)
            stamp += ":" + FileStamp(schema);
    }
    return stamp;
}

[[noreturn]] void ThrowUnreadable(const std::string& path)
{
    throw CDirectoryError(HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN),
                          "The directory file " + path + " cannot be read.");
}

std::string JoinRdns(std::vector<std::string>::const_iterator first,
                     std::vector<std::string>::const_iterator last)
{
    std::string joined;
    for (; first != last; ++first)
        joined += (joined.empty() ? "" : ",") + *first;
    return joined;
}

// The naming contexts are the entries whose parent is not in the file. Names are compared as
// lists of RDNs, so an escaped ',' inside a value never makes up a parent.
CDirectoryEntry BuildRootDse(const CLdifDirectoryServer::Content& content)
{
    std::set<std::string> known;
    for (const std::vector<std::string>& rdns : content.normalizedRdns)
        known.insert(JoinRdns(rdns.begin(), rdns.end()));
    CDirectoryEntry root("");
    for (size_t i = 0; i < content.entries.size(); ++i)
    {
        const std::vector<std::string>& rdns = content.normalizedRdns[i];
        if (rdns.size() <= 1 || !known.count(JoinRdns(rdns.begin() + 1, rdns.end())))
            root.AddValue("namingContexts", content.entries[i].Dn());
    }
    if (const CDirectoryEntry::Values* contexts = root.Find("namingContexts"))
    {
        // A copy: adding values may move the attribute that contexts points into.
        const std::string first = contexts->front();
        root.AddValue("defaultNamingContext", first);
        root.AddValue("rootDomainNamingContext", first);
    }
    return root;
}

bool InScope(const std::vector<std::string>& rdns, const std::vector<std::string>& base, ADS_SCOPEENUM scope)
{
    if (!IsRdnSuffix(rdns, base))
        return false;
    if (scope == ADS_SCOPE_BASE)
        return rdns.size() == base.size();
    if (scope == ADS_SCOPE_ONELEVEL)
        return rdns.size() == base.size() + 1;
    return true;
}

// The values of the attribute as a filter finds them (the entry's own name for distinguishedName).
std::vector<std::string> IndexedValues(const CDirectoryEntry& entry, const std::string& attribute,
                                       const CAttributeSchema& schema)
{
    if (EqualsIgnoringAsciiCase(attribute, "distinguishedName"))
        return {entry.Dn()};
    for (const std::string& name : schema.NamesOf(attribute))
        if (const CDirectoryEntry::Values* values = entry.Find(name))
            return *values;
    return {};
}

void BuildIndexes(CLdifDirectoryServer::Content& content)
{
    for (const char* attribute : IndexedAttributes)
    {
        const ADSTYPE type = content.schema.TypeOf(attribute);
        auto& index = content.indexes[ToLowerAscii(attribute)];
        for (size_t i = 0; i < content.entries.size(); ++i)
            for (const std::string& value : IndexedValues(content.entries[i], attribute, content.schema))
            {
                std::vector<size_t>& entries = index[CLdapFilter::ComparableForm(value, type)];
                if (entries.empty() || entries.back() != i)
                    entries.push_back(i);
            }
    }
}

std::shared_ptr<const CLdifDirectoryServer::Content>
BuildContent(const std::string& text, const std::string& path, const CDirectorySettings& settings)
{
    auto content = std::make_shared<CLdifDirectoryServer::Content>();
    content->entries = ParseLdif(text, path);
    for (const CDirectoryEntry& entry : content->entries)
        content->normalizedRdns.push_back(NormalizeRdns(entry.Dn()));
    if (!settings.schemaFile.empty())
        content->schema.LoadSchemaFile(settings.schemaFile);
    content->rootDse = BuildRootDse(*content);
    BuildIndexes(*content);
    return content;
}

// The text of each entry's record, as the parser read the whole text; nothing when the parts
// between empty lines do not line up with the entries one by one.
std::optional<std::vector<std::string_view>>
RecordsOf(std::string_view text, const CLdifDirectoryServer::Content& content, const std::string& path)
{
    std::vector<std::string_view> records;
    records.reserve(content.entries.size());
    try
    {
        for (const std::string_view chunk : SplitLdifChunks(text))
        {
            const std::vector<CDirectoryEntry> parsed = ParseLdif(chunk, path);
            if (parsed.empty())
                continue;
            if (parsed.size() != 1 || records.size() == content.entries.size() ||
                parsed.front().Dn() != content.entries[records.size()].Dn())
                return std::nullopt;
            records.push_back(chunk);
        }
    }
    catch (const CDirectoryError&)
    {
        return std::nullopt;
    }
    if (records.size() != content.entries.size())
        return std::nullopt;
    return records;
}

// Leaves the index for the next process. A folder that does not take it costs only speed.
void WriteIndexFile(const std::string& path, const std::string& stamp, const std::string& text,
                    const CLdifDirectoryServer::Content& content, mode_t mode)
{
    const std::optional<std::vector<std::string_view>> records = RecordsOf(text, content, path);
    if (!records)
        return;
    CLdifIndexFile::Source source;
    source.stamp = stamp;
    source.records = *records;
    source.fileText = text;
    source.normalizedRdns = &content.normalizedRdns;
    source.indexes = &content.indexes;
    source.rootDse = &content.rootDse;
    CLdifIndexFile::Write(CLdifIndexFile::PathFor(path), source, mode);
}

struct LoadedDirectory
{
    std::shared_ptr<const CLdifDirectoryServer::Content> content;
    std::shared_ptr<const CLdifDirectoryServer::IndexedFile> indexedFile;
};

// The directory as this process holds it for the file's present state: its whole content when
// it has read the file, else the index file when it is up to date (unless the whole content is
// asked for), else the file is read and the index left for the next process.
LoadedDirectory LoadDirectory(const CDirectorySettings& settings, bool whole)
{
    const std::string path = settings.LdifPath();
    auto file = std::make_shared<CLdifDirectoryServer::IndexedFile>();
    if (!file->ldif.Open(path))
        ThrowUnreadable(path);
    const std::string stamp = DirectoryStamp(file->ldif.Status(), settings);

    static std::mutex mutex;
    static std::map<std::string, CacheSlot> cache;
    const std::lock_guard<std::mutex> lock(mutex);
    CacheSlot& slot = cache[path + "\n" + settings.schemaFile];
    if (slot.stamp != stamp)
        slot = CacheSlot{stamp, nullptr, nullptr};
    if (slot.content)
        return {slot.content, nullptr};
    if (!whole && slot.indexedFile)
        return {nullptr, slot.indexedFile};
    if (!whole && file->index.Open(CLdifIndexFile::PathFor(path), stamp))
    {
        if (!settings.schemaFile.empty())
            file->schema.LoadSchemaFile(settings.schemaFile);
        slot.indexedFile = file;
        return {nullptr, file};
    }
    const std::optional<std::string> text = file->ldif.ReadAll();
    if (!text)
        ThrowUnreadable(path);
    slot.content = BuildContent(*text, path, settings);
    if (!whole)
        WriteIndexFile(path, stamp, *text, *slot.content, file->ldif.Status().st_mode);
    return {slot.content, nullptr};
}

// Whether the name at the position was asked for before it: a name asked for twice is one
// attribute, as a server answers it, not its values twice.
bool AskedBefore(const std::vector<std::string>& attributes, size_t position)
{
    for (size_t i = 0; i < position; ++i)
        if (EqualsIgnoringAsciiCase(attributes[i], attributes[position]))
            return true;
    return false;
}

CDirectoryEntry SelectAttributes(const CDirectoryEntry& entry, const std::vector<std::string>& attributes)
{
    if (attributes.empty())
        return entry;
    CDirectoryEntry selected(entry.Dn());
    selected.ReserveAttributes(attributes.size());
    for (size_t i = 0; i < attributes.size(); ++i)
        if (const CDirectoryEntry::Values* values = entry.Find(attributes[i]);
            values && !values->empty() && !AskedBefore(attributes, i))
            selected.AddAttribute(attributes[i], *values);
    return selected;
}

// As above from a record read for this search alone: its values are moved, not copied, and a
// name asked for again finds them gone.
CDirectoryEntry SelectAttributes(CDirectoryEntry&& record, const std::vector<std::string>& attributes)
{
    if (attributes.empty())
        return std::move(record);
    CDirectoryEntry selected(record.Dn());
    selected.ReserveAttributes(attributes.size());
    for (const std::string& name : attributes)
        if (CDirectoryEntry::Values* values = record.FindToTake(name); values && !values->empty())
        {
            selected.AddAttribute(name, std::move(*values));
            values->clear();
        }
    return selected;
}

// The entries that any child of an OR can match, in the file's order; nothing when the
// candidates of one child cannot be told.
template <class CandidatesOf>
std::optional<std::vector<size_t>> UnionOfChildren(const CLdapFilter& filter,
                                                   const CandidatesOf& candidatesOf)
{
    std::vector<size_t> all;
    for (const CLdapFilter& child : filter.Children())
    {
        const std::optional<std::vector<size_t>> candidates = candidatesOf(child);
        if (!candidates)
            return std::nullopt;
        std::vector<size_t> merged;
        std::set_union(all.begin(), all.end(), candidates->begin(), candidates->end(),
                       std::back_inserter(merged));
        all = std::move(merged);
    }
    return all;
}

// A filter as one search matches it. Each equality assertion that an index answers is looked up
// there once, and an entry matches it when the index lists the entry: neither the assertion nor
// any entry's value is normalised again for every entry considered.
class CIndexedFilter
{
public:
    CIndexedFilter(const CLdifDirectoryServer::Content& content, const CLdapFilter& filter)
        : m_content(content), m_filter(filter)
    {
        LookUp(filter);
    }

    // The entries that can match, in the file's order; none when the indexes cannot tell and
    // every entry has to be matched.
    std::optional<std::vector<size_t>> Candidates() const { return Candidates(m_filter); }
    bool Matches(size_t entry) const { return Matches(m_filter, entry); }

private:
    void LookUp(const CLdapFilter& filter)
    {
        for (const CLdapFilter& child : filter.Children())
            LookUp(child);
        if (filter.GetKind() != CLdapFilter::Kind::Equal)
            return;
        const auto index = m_content.indexes.find(ToLowerAscii(filter.Attribute()));
        const ADSTYPE type = m_content.schema.TypeOf(filter.Attribute());
        // Numbers compare by value, not by one form.
        if (index == m_content.indexes.end() || type == ADSTYPE_INTEGER || type == ADSTYPE_LARGE_INTEGER)
            return;
        const auto hits = index->second.find(filter.ComparableValue(type));
        m_hits.emplace(&filter, hits == index->second.end() ? &m_noEntries : &hits->second);
    }

    // The entries the index lists for the assertion; null when no index answers it.
    const std::vector<size_t>* HitsOf(const CLdapFilter& filter) const
    {
        const auto hits = m_hits.find(&filter);
        return hits == m_hits.end() ? nullptr : hits->second;
    }

    std::optional<std::vector<size_t>> Candidates(const CLdapFilter& filter) const
    {
        if (const std::vector<size_t>* hits = HitsOf(filter))
            return *hits;
        if (filter.GetKind() == CLdapFilter::Kind::And)
        {
            // Every child must match: the fewest candidates of any child will do. An index's
            // list is copied only when it is the one.
            const std::vector<size_t>* fewestHits = nullptr;
            std::optional<std::vector<size_t>> fewest;
            for (const CLdapFilter& child : filter.Children())
                if (const std::vector<size_t>* hits = HitsOf(child))
                {
                    if (!fewestHits || hits->size() < fewestHits->size())
                        fewestHits = hits;
                }
                else if (std::optional<std::vector<size_t>> candidates = Candidates(child))
                    if (!fewest || candidates->size() < fewest->size())
                        fewest = std::move(candidates);
            if (fewestHits && (!fewest || fewestHits->size() < fewest->size()))
                return *fewestHits;
            return fewest;
        }
        if (filter.GetKind() == CLdapFilter::Kind::Or)
            return UnionOfChildren(filter, [this](const CLdapFilter& child) { return Candidates(child); });
        return std::nullopt;
    }

    bool Matches(const CLdapFilter& filter, size_t entry) const
    {
        const std::vector<CLdapFilter>& children = filter.Children();
        const auto matches = [&](const CLdapFilter& child) { return Matches(child, entry); };
        switch (filter.GetKind())
        {
        case CLdapFilter::Kind::And:
            return std::all_of(children.begin(), children.end(), matches);
        case CLdapFilter::Kind::Or:
            return std::any_of(children.begin(), children.end(), matches);
        case CLdapFilter::Kind::Not:
            return !Matches(children.front(), entry);
        default:
            break;
        }
        if (const std::vector<size_t>* hits = HitsOf(filter))
            return std::binary_search(hits->begin(), hits->end(), entry);
        return filter.Matches(m_content.entries[entry], m_content.schema);
    }

    const CLdifDirectoryServer::Content& m_content;
    const CLdapFilter& m_filter;
    const std::vector<size_t> m_noEntries;
    // Of each assertion an index answers: the entries it lists, in the file's order.
    std::unordered_map<const CLdapFilter*, const std::vector<size_t>*> m_hits;
};

// The entries the index file lists for the filter, as CIndexedFilter finds them in memory;
// nothing when its indexes cannot tell.
std::optional<std::vector<size_t>>
IndexFileCandidates(const CLdifIndexFile& index, const CAttributeSchema& schema, const CLdapFilter& filter)
{
    switch (filter.GetKind())
    {
    case CLdapFilter::Kind::Equal:
    {
        const ADSTYPE type = schema.TypeOf(filter.Attribute());
        if (type == ADSTYPE_INTEGER || type == ADSTYPE_LARGE_INTEGER)
            return std::nullopt;
        return index.Lookup(ToLowerAscii(filter.Attribute()), filter.ComparableValue(type));
    }
    case CLdapFilter::Kind::And:
    {
        std::optional<std::vector<size_t>> fewest;
        for (const CLdapFilter& child : filter.Children())
            if (std::optional<std::vector<size_t>> candidates = IndexFileCandidates(index, schema, child))
                if (!fewest || candidates->size() < fewest->size())
                    fewest = std::move(candidates);
        return fewest;
    }
    case CLdapFilter::Kind::Or:
        return UnionOfChildren(filter, [&](const CLdapFilter& child)
                               { return IndexFileCandidates(index, schema, child); });
    default:
        return std::nullopt;
    }
}

// One record of the file as the index places it. A record that is not where the index says
// (the file changed under the index) makes the index unusable for this search.
CDirectoryEntry ReadRecord(const CLdifDirectoryServer::IndexedFile& file, size_t entry,
                           const std::string& path)
{
    const auto [offset, length] = file.index.RecordSpan(entry);
    const std::optional<std::string> record = file.ldif.Read(offset, length);
    if (!record)
        throw CLdifIndexFile::Damaged();
    try
    {
        std::vector<CDirectoryEntry> parsed = ParseLdif(*record, path);
        if (parsed.size() != 1)
            throw CLdifIndexFile::Damaged();
        return std::move(parsed.front());
    }
    catch (const CDirectoryError&)
    {
        throw CLdifIndexFile::Damaged();
    }
}

std::vector<CDirectoryEntry> SearchContent(const CLdifDirectoryServer::Content& content,
                                           const std::vector<std::string>& base, ADS_SCOPEENUM scope,
                                           const CLdapFilter& filter,
                                           const std::vector<std::string>& attributes)
{
    const CIndexedFilter indexed(content, filter);
    std::vector<CDirectoryEntry> found;
    const auto consider = [&](size_t i)
    {
        if (InScope(content.normalizedRdns[i], base, scope) && indexed.Matches(i))
            found.push_back(SelectAttributes(content.entries[i], attributes));
    };
    if (const std::optional<std::vector<size_t>> candidates = indexed.Candidates())
        std::for_each(candidates->begin(), candidates->end(), consider);
    else
        for (size_t i = 0; i < content.entries.size(); ++i)
            consider(i);
    return found;
}
} // namespace

CLdifDirectoryServer::CLdifDirectoryServer(const CDirectorySettings& settings)
    : CDirectoryServer(settings.searchBase), m_settings(settings)
{
    LoadedDirectory loaded = LoadDirectory(settings, false);
    m_content = std::move(loaded.content);
    m_indexedFile = std::move(loaded.indexedFile);
}

std::vector<CDirectoryEntry> CLdifDirectoryServer::Search(const std::string& base, ADS_SCOPEENUM scope,
                                                          const CLdapFilter& filter,
                                                          const std::vector<std::string>& attributes)
{
    const std::vector<std::string> normalizedBase = RecentNormalRdns(base);
    if (m_indexedFile)
        try
        {
            if (std::optional<std::vector<CDirectoryEntry>> found =
                    SearchIndexedFile(normalizedBase, scope, filter, attributes))
                return std::move(*found);
        }
        catch (const CLdifIndexFile::Damaged&)
        {
        }
    return SearchContent(WholeContent(), normalizedBase, scope, filter, attributes);
}

std::optional<std::vector<CDirectoryEntry>>
CLdifDirectoryServer::SearchIndexedFile(const std::vector<std::string>& base, ADS_SCOPEENUM scope,
                                        const CLdapFilter& filter,
                                        const std::vector<std::string>& attributes) const
{
    const CLdifIndexFile& index = m_indexedFile->index;
    const std::optional<std::vector<size_t>> candidates =
        scope == ADS_SCOPE_BASE ? index.EntriesNamed(base)
                                : IndexFileCandidates(index, m_indexedFile->schema, filter);
    if (!candidates)
        return std::nullopt;
    std::vector<CDirectoryEntry> found;
    for (const size_t entry : *candidates)
    {
        const std::vector<std::string> rdns = index.NormalizedRdns(entry);
        if (!InScope(rdns, base, scope))
            continue;
        CDirectoryEntry record = ReadRecord(*m_indexedFile, entry, m_settings.LdifPath());
        if (RecentNormalRdns(record.Dn()) != rdns)
            throw CLdifIndexFile::Damaged();
        if (filter.Matches(record, m_indexedFile->schema))
            found.push_back(SelectAttributes(std::move(record), attributes));
    }
    return found;
}

const CLdifDirectoryServer::Content& CLdifDirectoryServer::WholeContent()
{
    const std::lock_guard<std::mutex> lock(m_contentLoad);
    if (!m_content)
        m_content = LoadDirectory(m_settings, true).content;
    return *m_content;
}

const CAttributeSchema& CLdifDirectoryServer::Schema() const
{
    return m_indexedFile ? m_indexedFile->schema : m_content->schema;
}

const CDirectoryEntry& CLdifDirectoryServer::RootDse() const
{
    return m_indexedFile ? m_indexedFile->index.RootDse() : m_content->rootDse;
}
