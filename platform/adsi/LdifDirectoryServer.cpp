#include "platform/adsi/LdifDirectoryServer.h"

#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/LdapText.h"
#include "platform/adsi/LdifReader.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <set>

namespace
{
struct CacheSlot
{
    struct timespec modified = {};
    off_t size = 0;
    std::shared_ptr<const CLdifDirectoryServer::Content> content;
};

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
    if (slot.content && slot.size == status.st_size && slot.modified.tv_sec == status.st_mtim.tv_sec &&
        slot.modified.tv_nsec == status.st_mtim.tv_nsec)
        return slot.content;

    auto content = std::make_shared<CLdifDirectoryServer::Content>();
    content->entries = ReadLdifFile(path);
    for (const CDirectoryEntry& entry : content->entries)
        content->normalizedRdns.push_back(NormalizeRdns(entry.Dn()));
    if (!settings.schemaFile.empty())
        content->schema.LoadSchemaFile(settings.schemaFile);
    content->rootDse = BuildRootDse(*content);
    slot.content = content;
    slot.size = status.st_size;
    slot.modified = status.st_mtim;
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
    std::vector<CDirectoryEntry> found;
    for (size_t i = 0; i < m_content->entries.size(); ++i)
        if (InScope(m_content->normalizedRdns[i], normalizedBase, scope) &&
            filter.Matches(m_content->entries[i], m_content->schema))
            found.push_back(SelectAttributes(m_content->entries[i], attributes));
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
