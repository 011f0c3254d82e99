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
};

// What identifies one state of the file: an edit sets its times, a replacement changes its inode.
std::string FileStamp(const struct stat& status)
{
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec) + ":" + std::to_string(status.st_ctim.tv_sec) + "." +
           std::to_string(status.st_ctim.tv_nsec);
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

std::shared_ptr<const CLdifDirectoryServer::Content> LoadContent(const CDirectorySettings& settings)
{
    const std::string path = settings.LdifPath();
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        throw CDirectoryError(HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN),
                              "The directory file " + path + " cannot be read.");

    static std::mutex mutex;
    static std::map<std::string, CacheSlot> cache;
    const std::lock_guard<std::mutex> lock(mutex);
    CacheSlot& slot = cache[path + "\n" + settings.schemaFile];
    const std::string stamp = FileStamp(status);
    if (slot.content && slot.stamp == stamp)
        return slot.content;

    auto content = std::make_shared<CLdifDirectoryServer::Content>();
    content->entries = ReadLdifFile(path);
    for (const CDirectoryEntry& entry : content->entries)
        content->normalizedRdns.push_back(NormalizeRdns(entry.Dn()));
    if (!settings.schemaFile.empty())
        content->schema.LoadSchemaFile(settings.schemaFile);
    content->rootDse = BuildRootDse(*content);
    BuildIndexes(*content);
    slot.content = content;
    slot.stamp = stamp;
    return content;
}

CDirectoryEntry SelectAttributes(const CDirectoryEntry& entry, const std::vector<std::string>& attributes)
{
    if (attributes.empty())
        return entry;
    CDirectoryEntry selected(entry.Dn());
    for (const std::string& name : attributes)
        if (const CDirectoryEntry::Values* values = entry.Find(name))
            for (const std::string& value : *values)
                selected.AddValue(name, value);
    return selected;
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
        const auto hits = index->second.find(CLdapFilter::ComparableForm(filter.Value(), type));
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
        {
            std::vector<size_t> all;
            for (const CLdapFilter& child : filter.Children())
            {
                const std::optional<std::vector<size_t>> candidates = Candidates(child);
                if (!candidates)
                    return std::nullopt;
                std::vector<size_t> merged;
                std::set_union(all.begin(), all.end(), candidates->begin(), candidates->end(),
                               std::back_inserter(merged));
                all = std::move(merged);
            }
            return all;
        }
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
} // namespace

CLdifDirectoryServer::CLdifDirectoryServer(const CDirectorySettings& settings)
    : CDirectoryServer(settings.searchBase), m_content(LoadContent(settings))
{
}

std::vector<CDirectoryEntry> CLdifDirectoryServer::Search(const std::string& base, ADS_SCOPEENUM scope,
                                                          const CLdapFilter& filter,
                                                          const std::vector<std::string>& attributes)
{
    const std::vector<std::string> normalizedBase = NormalizeRdns(base);
    const CIndexedFilter indexed(*m_content, filter);
    std::vector<CDirectoryEntry> found;
    const auto consider = [&](size_t i)
    {
        if (InScope(m_content->normalizedRdns[i], normalizedBase, scope) && indexed.Matches(i))
            found.push_back(SelectAttributes(m_content->entries[i], attributes));
    };
    if (const std::optional<std::vector<size_t>> candidates = indexed.Candidates())
        std::for_each(candidates->begin(), candidates->end(), consider);
    else
        for (size_t i = 0; i < m_content->entries.size(); ++i)
            consider(i);
    return found;
}

const CAttributeSchema& CLdifDirectoryServer::Schema() const
{
    return m_content->schema;
}

const CDirectoryEntry& CLdifDirectoryServer::RootDse() const
{
    return m_content->rootDse;
}
