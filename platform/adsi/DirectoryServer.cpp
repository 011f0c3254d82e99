/*
 * Opens the configured directory, either an LDIF file cache or a shared LDAP connection chosen by
 * the URL, and derives naming contexts from the rootDSE that each concrete server supplies. Each
 * context falls back in a chain: defaultNamingContext, then the first namingContexts value;
 * rootDomainNamingContext, then that domain context. A configured search base overrides both for
 * Global Catalog searches. Category searches and single-entry reads are built on the subclass's
 * Search.
 */
#include "platform/adsi/DirectoryServer.h"

#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/LdapModule.h"
#include "platform/adsi/LdifDirectoryCache.h"

namespace
{
// The capability that an Active Directory server names in its rootDSE.
constexpr const char* ActiveDirectoryCapability = "1.2.840.113556.1.4.800";
} // namespace

CDirectoryServer::CDirectoryServer(std::string configuredBase) : m_configuredBase(std::move(configuredBase))
{
}

CDirectoryServer::~CDirectoryServer() = default;

std::shared_ptr<CDirectoryServer> CDirectoryServer::Open()
{
    return Open(CDirectorySettings::Current());
}

std::shared_ptr<CDirectoryServer> CDirectoryServer::Open(const CDirectorySettings& settings)
{
    // Any URL without an ldap, ldaps or ldapi scheme counts as LDIF, so a plain file path ends up
    // here.
    if (settings.IsLdif())
        return CLdifDirectoryCache::Open(settings);
    return CLdapModule::Acquire(settings);
}

std::string CDirectoryServer::FirstRootValue(const char* attribute) const
{
    const CDirectoryEntry::Values* values = RootDse().Find(attribute);
    // A missing attribute and one with no values both yield an empty string, which the callers
    // below treat as not set.
    return values && !values->empty() ? values->front() : std::string();
}

std::string CDirectoryServer::DefaultNamingContext() const
{
    std::string context = FirstRootValue("defaultNamingContext");
    return context.empty() ? FirstRootValue("namingContexts") : context;
}

std::string CDirectoryServer::ForestRoot() const
{
    const std::string forestRoot = FirstRootValue("rootDomainNamingContext");
    return forestRoot.empty() ? DefaultNamingContext() : forestRoot;
}

std::string CDirectoryServer::GlobalCatalogBase() const
{
    return m_configuredBase.empty() ? ForestRoot() : m_configuredBase;
}

bool CDirectoryServer::IsActiveDirectory() const
{
    const CDirectoryEntry::Values* capabilities = RootDse().Find("supportedCapabilities");
    if (!capabilities)
        return false;
    for (const std::string& capability : *capabilities)
        if (capability == ActiveDirectoryCapability)
            return true;
    return false;
}

std::vector<CDirectoryEntry>
CDirectoryServer::SearchWithCategories(const std::string& base, ADS_SCOPEENUM scope, CLdapFilter filter,
                                       const std::vector<std::string>& attributes)
{
    // Only servers without the Active Directory capability get the category names expanded. The
    // filter is taken by value, so the caller's copy stays unexpanded.
    if (!IsActiveDirectory())
    {
        std::string schemaContext = FirstRootValue("schemaNamingContext");
        if (schemaContext.empty())
            // The schema lies below the forest root, whatever base the searches are given.
            schemaContext = "CN=Schema,CN=Configuration," + ForestRoot();
        filter.ExpandCategoryNames(schemaContext);
    }
    return Search(base, scope, filter, attributes);
}

CDirectoryEntry CDirectoryServer::ReadEntry(const std::string& dn, const std::vector<std::string>& attributes)
{
    // A base-scope search with a filter that every entry matches returns the entry at dn or
    // nothing, because Search yields no entries for a missing base.
    std::vector<CDirectoryEntry> entries =
        Search(dn, ADS_SCOPE_BASE, CLdapFilter::Parse("(objectClass=*)"), attributes);
    if (entries.empty())
        throw CDirectoryError(HRESULT_FROM_WIN32(ERROR_DS_NO_SUCH_OBJECT), "No such directory object: " + dn);
    return std::move(entries.front());
}
