/*
 * Turns directory names into the forms the placeholders show. A distinguished name is split into
 * type and value parts once. The canonical form puts the dotted DC run first and then the other
 * values in reverse order, joined by slashes, with the slashes inside each value escaped. The
 * domain form joins every DC value with dots. Two static helpers take a server name from a home
 * server path and a store name from a home database path. A free function escapes the unescaped
 * slashes of a whole name.
 */
#include "common/NamesConverter.h"

#include "platform/win32/AsciiText.h"

#include "common/DistingushedNameParser.h"

#include <strings.h>

#include <vector>

namespace
{
bool IsDomainPart(const std::string& type)
{
    return strcasecmp(type.c_str(), "dc") == 0;
}

std::string EscapeSlashes(const std::string& element)
{
    std::string escaped;
    for (char c : element)
    {
        // Every slash gets a backslash, even one that already follows a backslash: "a\/b" becomes
        // "a\\/b".
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

CDistingushedNameParser::Parts SplitName(std::string distinguishedName)
{
    CDistingushedNameParser parser;
    parser.Parse(std::move(distinguishedName));
    return parser.GetParts();
}

// A run of DC parts becomes one "a.b" element; a non-DC part that follows such a run ends the run
// and is itself dropped (directory names put the domain last, so this only trims odd input).
std::string CanonicalNameOf(const CDistingushedNameParser::Parts& parts)
{
    std::string domain;
    std::vector<std::string> elements;
    for (const auto& [type, value] : parts)
    {
        if (IsDomainPart(type))
        {
            if (!domain.empty())
                domain += '.';
            domain += value;
        }
        else if (domain.empty())
            elements.push_back(value);
        else
        {
            elements.push_back(domain);
            domain.clear();
        }
    }
    if (!domain.empty())
        elements.push_back(domain);

    // Elements are joined from last to first. For example, "CN=a,OU=b,DC=x,DC=y" gives the
    // elements [a, b, x.y] and the result "x.y/b/a".
    std::string canonical;
    for (auto element = elements.rbegin(); element != elements.rend(); ++element)
    {
        if (!canonical.empty())
            canonical += '/';
        canonical += EscapeSlashes(*element);
    }
    return canonical;
}

// Every DC value counts, an empty one too: "CN=a,DC=,DC=b" gives ".b", so the placeholder shows
// the name as the directory holds it.
std::string DomainNameOf(const CDistingushedNameParser::Parts& parts)
{
    std::string domain;
    bool first = true;
    for (const auto& [type, value] : parts)
    {
        if (!IsDomainPart(type))
            continue;
        if (!first)
            domain += '.';
        domain += value;
        first = false;
    }
    return domain;
}
} // namespace

CNamesConverter::CNamesConverter() = default;

CNamesConverter::~CNamesConverter() = default;

std::string CNamesConverter::GetCanonicalName(std::string distinguishedName) const
{
    return CanonicalNameOf(SplitName(std::move(distinguishedName)));
}

std::string CNamesConverter::GetDomainName(std::string distinguishedName) const
{
    return DomainNameOf(SplitName(std::move(distinguishedName)));
}

void CNamesConverter::GetCanonicalAndDomainName(std::string distinguishedName, std::string& canonicalName,
                                                std::string& domainName) const
{
    // Both forms are built from a single parse of the name.
    const CDistingushedNameParser::Parts parts = SplitName(std::move(distinguishedName));
    canonicalName = CanonicalNameOf(parts);
    domainName = DomainNameOf(parts);
}

std::string CNamesConverter::GetServerName(std::string homeServerName)
{
    if (homeServerName.size() < 2)
        return std::string();
    size_t slash = std::string::npos;
    // Scans from the end for the last slash that no backslash precedes. For example, "o=x/cn=s1"
    // finds the slash at index 3, takes "cn=s1" and returns "s1".
    for (size_t i = homeServerName.size(); i-- > 0;)
    {
        if (homeServerName[i] == '/' && (i == 0 || homeServerName[i - 1] != '\\'))
        {
            slash = i;
            break;
        }
    }
    if (slash == std::string::npos)
        return std::string();
    const std::string last = homeServerName.substr(slash + 1);
    const size_t equals = last.find('=');
    if (equals == std::string::npos)
        return std::string();
    return TrimWhiteSpace(last.substr(equals + 1));
}

std::string CNamesConverter::GetStoreName(std::string homeMDB)
{
    const size_t scheme = homeMDB.find("//");
    if (scheme != std::string::npos)
    {
        homeMDB = homeMDB.substr(scheme + 2);
        const size_t server = homeMDB.find('/');
        if (server != std::string::npos)
            homeMDB = homeMDB.substr(server + 1);
    }
    if (homeMDB.size() < 3 || strncasecmp(homeMDB.c_str(), "cn=", 3) != 0)
        return std::string();
    // Returns the first CN value, ending at the first comma that no backslash precedes. With no
    // such comma, the result is empty.
    for (size_t i = 3; i < homeMDB.size(); ++i)
    {
        if (homeMDB[i] == ',' && homeMDB[i - 1] != '\\')
            return homeMDB.substr(3, i - 3);
    }
    return std::string();
}

std::string EscapeSlashesInDN(std::string distinguishedName)
{
    std::string escaped;
    escaped.reserve(distinguishedName.size());
    for (size_t i = 0; i < distinguishedName.size(); ++i)
    {
        const char c = distinguishedName[i];
        // A slash at the very start, or one already escaped, is left as it is. For example,
        // "a/b\/c" becomes "a\/b\/c".
        if (c == '/' && i > 0 && distinguishedName[i - 1] != '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}
