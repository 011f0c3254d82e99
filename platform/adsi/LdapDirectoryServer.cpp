#include "platform/adsi/LdapDirectoryServer.h"

#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/PasswordFile.h"

#include <ldap.h>
#include <sasl/sasl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <strings.h>

namespace
{
struct MessageFreer
{
    void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using MessagePtr = std::unique_ptr<LDAPMessage, MessageFreer>;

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

HRESULT ResultOfLdapError(int code)
{
    switch (code)
    {
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
        return HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN);
    case LDAP_TIMEOUT:
    case LDAP_TIMELIMIT_EXCEEDED:
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    case LDAP_NO_SUCH_OBJECT:
        return HRESULT_FROM_WIN32(ERROR_DS_NO_SUCH_OBJECT);
    case LDAP_INVALID_CREDENTIALS:
        return HRESULT_FROM_WIN32(ERROR_LOGON_FAILURE);
    case LDAP_INSUFFICIENT_ACCESS:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_STRONG_AUTH_REQUIRED:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case LDAP_FILTER_ERROR:
        return HRESULT_FROM_WIN32(ERROR_DS_FILTER_UNKNOWN);
    default:
        return HRESULT_FROM_WIN32(ERROR_DS_GENERIC_ERROR);
    }
}

// SASL asks for nothing with GSSAPI: the service's Kerberos credentials (its keytab or ticket
// cache) are used as they are.
int QuietSaslInteraction(LDAP*, unsigned, void*, void* interactions)
{
    for (auto* interaction = static_cast<sasl_interact_t*>(interactions); interaction->id != SASL_CB_LIST_END;
         ++interaction)
    {
        interaction->result = interaction->defresult ? interaction->defresult : "";
        interaction->len =
            interaction->defresult ? static_cast<unsigned>(std::strlen(interaction->defresult)) : 0;
    }
    return LDAP_SUCCESS;
}

std::vector<char*> AttributeArray(const std::vector<std::string>& attributes)
{
    std::vector<char*> array;
    for (const std::string& attribute : attributes)
        array.push_back(const_cast<char*>(attribute.c_str()));
    array.push_back(nullptr);
    return array;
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

void CLdapDirectoryServer::LdapCloser::operator()(LDAP* ld) const
{
    ldap_unbind_ext_s(ld, nullptr, nullptr);
}

CLdapDirectoryServer::CLdapDirectoryServer(const CDirectorySettings& settings)
    : CDirectoryServer(settings.searchBase), m_settings(settings)
{
    Connect();
    Bind();
    ReadRootDse();
    ReadSchema();
}

CLdapDirectoryServer::~CLdapDirectoryServer() = default;

void CLdapDirectoryServer::ThrowLdapError(int code, const std::string& action)
{
    if (code == LDAP_SERVER_DOWN || code == LDAP_CONNECT_ERROR || code == LDAP_TIMEOUT)
        m_broken = true;
    std::string text = "Directory " + m_settings.url + ": " + action + " failed: " + ldap_err2string(code);
    char* diagnostic = nullptr;
    if (m_ld && ldap_get_option(m_ld.get(), LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
        diagnostic)
    {
        if (*diagnostic)
            text += std::string(" (") + diagnostic + ")";
        ldap_memfree(diagnostic);
    }
    throw CDirectoryError(ResultOfLdapError(code), text);
}

void CLdapDirectoryServer::Connect()
{
    LDAP* ld = nullptr;
    const int initialized = ldap_initialize(&ld, m_settings.url.c_str());
    if (initialized != LDAP_SUCCESS || !ld)
        throw CDirectoryError(E_ADS_BAD_PATHNAME, "Directory URL " + m_settings.url +
                                                      " cannot be used: " + ldap_err2string(initialized));
    m_ld.reset(ld);

    const int version = LDAP_VERSION3;
    struct timeval limit = {static_cast<time_t>(m_settings.timeoutSeconds), 0};
    const int seconds = static_cast<int>(m_settings.timeoutSeconds);
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &limit);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &limit);
    ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &seconds);
    if (m_settings.startTls)
    {
        const int started = ldap_start_tls_s(ld, nullptr, nullptr);
        if (started != LDAP_SUCCESS)
            ThrowLdapError(started, "StartTLS");
    }
}

// A simple bind's password must not cross the network in the clear: it needs TLS, unless the
// directory runs on this very machine.
bool CLdapDirectoryServer::PasswordTravelsProtected() const
{
    if (m_settings.startTls)
        return true;
    LDAPURLDesc* parsed = nullptr;
    if (ldap_url_parse(m_settings.url.c_str(), &parsed) != LDAP_URL_SUCCESS || parsed == nullptr)
        return false;
    const std::string scheme = parsed->lud_scheme != nullptr ? parsed->lud_scheme : "";
    const std::string host = parsed->lud_host != nullptr ? parsed->lud_host : "";
    ldap_free_urldesc(parsed);
    if (strcasecmp(scheme.c_str(), "ldaps") == 0 || strcasecmp(scheme.c_str(), "ldapi") == 0)
        return true;
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

void CLdapDirectoryServer::Bind()
{
    int result = LDAP_SUCCESS;
    switch (m_settings.bindMethod)
    {
    case CDirectorySettings::BindMethod::Gssapi:
        result = ldap_sasl_interactive_bind_s(m_ld.get(), nullptr, "GSSAPI", nullptr, nullptr,
                                              LDAP_SASL_QUIET, QuietSaslInteraction, nullptr);
        break;
    case CDirectorySettings::BindMethod::Simple:
    {
        if (m_settings.bindDn.empty())
            throw CDirectoryError(E_INVALIDARG,
                                  "Directory " + m_settings.url + ": a simple bind needs BindDN.");
        if (!PasswordTravelsProtected())
            throw CDirectoryError(E_INVALIDARG,
                                  "Directory " + m_settings.url +
                                      ": a simple bind sends its password only over ldaps:// or "
                                      "with StartTLS.");
        std::string password = ReadPasswordFile(m_settings.passwordFile);
        struct berval credentials = {static_cast<ber_len_t>(password.size()), password.data()};
        result = ldap_sasl_bind_s(m_ld.get(), m_settings.bindDn.c_str(), LDAP_SASL_SIMPLE, &credentials,
                                  nullptr, nullptr, nullptr);
        std::fill(password.begin(), password.end(), '\0');
        break;
    }
    case CDirectorySettings::BindMethod::Anonymous:
    {
        struct berval none = {0, nullptr};
        result = ldap_sasl_bind_s(m_ld.get(), nullptr, LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
        break;
    }
    }
    if (result != LDAP_SUCCESS)
        ThrowLdapError(result, "bind");
}

std::vector<CDirectoryEntry> CLdapDirectoryServer::SearchRaw(const std::string& base, int scope,
                                                             const std::string& filter,
                                                             const std::vector<std::string>& attributes)
{
    std::vector<char*> names = AttributeArray(attributes);
    struct timeval limit = {static_cast<time_t>(m_settings.timeoutSeconds), 0};
    LDAPMessage* raw = nullptr;
    const std::lock_guard<std::mutex> lock(m_mutex);
    int result = ldap_search_ext_s(m_ld.get(), base.c_str(), scope, filter.c_str(),
                                   attributes.empty() ? nullptr : names.data(), 0, nullptr, nullptr, &limit,
                                   LDAP_NO_LIMIT, &raw);
    MessagePtr message(raw);
    if (result == LDAP_SERVER_DOWN && m_reused)
    {
        // An idle connection that the server has closed meanwhile: connect afresh, once.
        message.reset();
        raw = nullptr;
        m_reused = false;
        Connect();
        Bind();
        result = ldap_search_ext_s(m_ld.get(), base.c_str(), scope, filter.c_str(),
                                   attributes.empty() ? nullptr : names.data(), 0, nullptr, nullptr, &limit,
                                   LDAP_NO_LIMIT, &raw);
        message.reset(raw);
    }
    m_reused = false;
    if (result == LDAP_NO_SUCH_OBJECT)
        return {};
    if (result != LDAP_SUCCESS && result != LDAP_SIZELIMIT_EXCEEDED)
        ThrowLdapError(result, "search");

    std::vector<CDirectoryEntry> entries;
    for (LDAPMessage* item = ldap_first_entry(m_ld.get(), message.get()); item;
         item = ldap_next_entry(m_ld.get(), item))
    {
        char* dn = ldap_get_dn(m_ld.get(), item);
        CDirectoryEntry entry(dn ? ActiveDirectoryForm(dn) : std::string());
        ldap_memfree(dn);
        BerElement* position = nullptr;
        for (char* attribute = ldap_first_attribute(m_ld.get(), item, &position); attribute;
             attribute = ldap_next_attribute(m_ld.get(), item, position))
        {
            struct berval** values = ldap_get_values_len(m_ld.get(), item, attribute);
            for (size_t i = 0; values && values[i]; ++i)
                entry.AddValue(attribute, std::string(values[i]->bv_val, values[i]->bv_len));
            ldap_value_free_len(values);
            ldap_memfree(attribute);
        }
        ber_free(position, 0);
        entries.push_back(std::move(entry));
    }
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
