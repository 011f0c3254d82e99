#include "platform/adsi/LdapDirectoryServer.h"

#include <ldap.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

namespace
{
struct SchemaCache
{
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const CAttributeSchema>> byUrl;
};

// The schema of a server is read once per URL and process, not once per bind.
SchemaCache& GetSchemaCache()
{
    static SchemaCache cache;
    return cache;
}

// Escapes an attribute value the way Active Directory writes names: a backslash before each
// special character ("Muster\, Max"), where slapd would write "\2C".
std::string EscapeDnValue(const std::string& value)
{
    std::string escaped;
    for (size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        const bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' ||
                             c == ';' || c == '=' || (i == 0 && (c == '#' || c == ' ')) ||
                             (i + 1 == value.size() && c == ' ');
        if (special)
            escaped += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
        {
            // Control characters (a line break in a name) as two hexadecimal digits: "\0A".
            char hex[4];
            std::snprintf(hex, sizeof hex, "\\%02X", static_cast<unsigned char>(c));
            escaped += hex;
        }
        else
            escaped += c;
    }
    return escaped;
}

// The DN in the string form of Active Directory (types in upper case, escapes before the special
// characters), so names read the same whichever server holds them. A name that cannot be parsed,
// or has a value in binary form, stays as the server wrote it.
std::string ActiveDirectoryForm(const char* dn)
{
    LDAPDN parsed = nullptr;
    if (ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !parsed)
        return dn;
    std::string formatted;
    bool usable = true;
    for (int r = 0; parsed[r] && usable; ++r)
    {
        if (r > 0)
            formatted += ',';
        for (int a = 0; parsed[r][a]; ++a)
        {
            const LDAPAVA* ava = parsed[r][a];
            if (ava->la_flags & LDAP_AVA_BINARY)
            {
                usable = false;
                break;
            }
            if (a > 0)
                formatted += '+';
            std::string type(ava->la_attr.bv_val, ava->la_attr.bv_len);
            for (char& c : type)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            formatted += type + "=" + EscapeDnValue(std::string(ava->la_value.bv_val, ava->la_value.bv_len));
        }
    }
    ldap_dnfree(parsed);
    return usable ? formatted : std::string(dn);
}
} // namespace

CLdapDirectoryServer::CLdapDirectoryServer(const CDirectorySettings& settings)
    : CDirectoryServer(settings.searchBase), m_settings(settings), m_connection(settings)
{
    m_connection.Open();
    ReadRootDse();
    ReadSchema();
}

CLdapDirectoryServer::~CLdapDirectoryServer() = default;

void CLdapDirectoryServer::ReuseForLookup(const CDirectorySettings& settings)
{
    m_settings = settings;
    m_connection.ReuseForLookup(settings);
}

// An Active Directory's names are kept as it wrote them, so they match what it stores in other
// entries' attributes (manager, publicDelegates); other servers' names are rewritten into the
// escape form of Active Directory, so names read the same whichever server holds them.
std::vector<CDirectoryEntry> CLdapDirectoryServer::SearchRaw(const std::string& base, int scope,
                                                             const std::string& filter,
                                                             const std::vector<std::string>& attributes)
{
    std::vector<CDirectoryEntry> entries = m_connection.Search(base, scope, filter, attributes);
    if (IsActiveDirectory())
        return entries;
    for (CDirectoryEntry& entry : entries)
        entry.SetDn(ActiveDirectoryForm(entry.Dn().c_str()));
    return entries;
}

std::vector<CDirectoryEntry> CLdapDirectoryServer::Search(const std::string& base, ADS_SCOPEENUM scope,
                                                          const CLdapFilter& filter,
                                                          const std::vector<std::string>& attributes)
{
    const int ldapScope = scope == ADS_SCOPE_BASE
                              ? LDAP_SCOPE_BASE
                              : (scope == ADS_SCOPE_ONELEVEL ? LDAP_SCOPE_ONELEVEL : LDAP_SCOPE_SUBTREE);
    if (IsActiveDirectory())
        return SearchRaw(base, ldapScope, filter.ToString(), attributes);
    // Elsewhere the entry's own name is the operational attribute entryDN; distinguishedName
    // would only match values of DN attributes.
    CLdapFilter adapted = filter;
    adapted.RenameAttribute("distinguishedName", "entryDN");
    return SearchRaw(base, ldapScope, adapted.ToString(), attributes);
}

void CLdapDirectoryServer::ReadRootDse()
{
    const std::vector<CDirectoryEntry> entries =
        SearchRaw("", LDAP_SCOPE_BASE, "(objectClass=*)",
                  {"defaultNamingContext", "rootDomainNamingContext", "namingContexts", "schemaNamingContext",
                   "subschemaSubentry", "supportedCapabilities"});
    if (!entries.empty())
        m_rootDse = entries.front();
}

void CLdapDirectoryServer::ReadSchema()
{
    SchemaCache& cache = GetSchemaCache();
    {
        const std::lock_guard<std::mutex> lock(cache.mutex);
        const auto found = cache.byUrl.find(m_settings.url);
        if (found != cache.byUrl.end())
        {
            m_schema = found->second;
            return;
        }
    }
    auto schema = std::make_shared<CAttributeSchema>();
    const CDirectoryEntry::Values* subschema = m_rootDse.Find("subschemaSubentry");
    if (subschema && !subschema->empty())
    {
        const std::vector<CDirectoryEntry> entries =
            SearchRaw(subschema->front(), LDAP_SCOPE_BASE, "(objectClass=subschema)", {"attributeTypes"});
        if (!entries.empty())
            if (const CDirectoryEntry::Values* types = entries.front().Find("attributeTypes"))
                for (const std::string& type : *types)
                    schema->AddAttributeType(type);
    }
    m_schema = schema;
    const std::lock_guard<std::mutex> lock(cache.mutex);
    cache.byUrl[m_settings.url] = schema;
}

const CAttributeSchema& CLdapDirectoryServer::Schema() const
{
    return *m_schema;
}

const CDirectoryEntry& CLdapDirectoryServer::RootDse() const
{
    return m_rootDse;
}
