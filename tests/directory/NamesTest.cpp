/*
 * Table-driven tests fix how distinguished names split into type and value parts, and how the
 * converter turns names into canonical, domain, server and store names. Each row streams its input
 * on failure so the failing row names itself. A parser keeps its parts between calls, and a new
 * Parse replaces them.
 */
#include "common/DistingushedNameParser.h"
#include "common/NamesConverter.h"

#include <gtest/gtest.h>

namespace
{
using Parts = CDistingushedNameParser::Parts;

// A fresh parser per call keeps one row's parts out of the next.
Parts PartsOf(const std::string& dn)
{
    CDistingushedNameParser parser;
    parser.Parse(dn);
    return parser.GetParts();
}

TEST(DistingushedNameParser, SplitsAtUnescapedSeparators)
{
    struct Case
    {
        const char* dn;
        Parts parts;
    };
    // Escaped commas stay in the value with their backslash, and empty components add nothing.
    // Text without a leading type gets an empty type, spaces are trimmed, only the first '='
    // separates, and '+' does not split.
    const Case cases[] = {
        {"", {}},
        {"CN=Muster\\, Max,OU=IT,DC=x,DC=de",
         {{"CN", "Muster\\, Max"}, {"OU", "IT"}, {"DC", "x"}, {"DC", "de"}}},
        {"cn=a,,ou=b", {{"cn", "a"}, {"ou", "b"}}},
        {"=x", {{"", "=x"}}},
        {"abc", {{"", "abc"}}},
        {" CN = a b , OU=c ,", {{"CN", "a b"}, {"OU", "c"}}},
        {"CN=x\\2Cy+OU=z", {{"CN", "x\\2Cy+OU=z"}}},
        {"CN=a=b", {{"CN", "a=b"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PartsOf(c.dn), c.parts) << c.dn;
}

TEST(DistingushedNameParser, ParseReplacesEarlierParts)
{
    CDistingushedNameParser parser;
    parser.Parse("CN=a,DC=b");
    parser.Parse("OU=c");
    EXPECT_EQ(parser.GetParts(), (Parts{{"OU", "c"}}));
}

TEST(NamesConverter, CanonicalAndDomainNames)
{
    struct Case
    {
        const char* dn;
        const char* canonical;
        const char* domain;
    };
    // Trailing DC values, joined by dots, lead the canonical name and the other values follow last
    // to first. Slashes in values become backslash-slash, DC is matched in any case, and the
    // domain joins every DC value, even an empty one.
    const Case cases[] = {
        {"", "", ""},
        {"CN=Max Muster,OU=Vertrieb,OU=Berlin,DC=firma,DC=local", "firma.local/Berlin/Vertrieb/Max Muster",
         "firma.local"},
        {"CN=a/b,DC=x", "x/a\\/b", "x"},
        {"OU=Vertrieb,DC=firma,DC=local", "firma.local/Vertrieb", "firma.local"},
        {"CN=Muster\\, Max,OU=IT,DC=x,DC=de", "x.de/IT/Muster\\, Max", "x.de"},
        {"DC=a,OU=x,DC=b", "b/a", "a.b"},
        {"Dc=Firma,dC=Local", "Firma.Local", "Firma.Local"},
        {"CN=a,OU=b", "b/a", ""},
        {"CN=a,DC=,DC=b", "b/a", ".b"},
    };
    const CNamesConverter converter;
    for (const Case& c : cases)
    {
        EXPECT_EQ(converter.GetCanonicalName(c.dn), c.canonical) << c.dn;
        EXPECT_EQ(converter.GetDomainName(c.dn), c.domain) << c.dn;
    }
}

TEST(NamesConverter, ServerNames)
{
    // The value of the last '/cn=' component, trimmed, with escapes kept; without such a component
    // the result is empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/o=Org/ou=Admin Group/cn=Configuration/cn=Servers/cn=EXCH01", "EXCH01"},
        {"x", ""},
        {"", ""},
        {"/cn=A\\/B", "A\\/B"},
        {"/o=Org/Servers", ""},
        {"/o=Org/cn=Servers/cn=EX\\/CH01", "EX\\/CH01"},
        {"no slash=here", ""},
        {"/cn= spaced ", "spaced"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(CNamesConverter::GetServerName(value), expected) << value;
}

TEST(NamesConverter, StoreNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"CN=Postfachspeicher (EXCH01),CN=Erste Speichergruppe,CN=InformationStore,CN=EXCH01",
         "Postfachspeicher (EXCH01)"},
        {"CN=Store", ""},
        {"OU=Store,CN=x", ""},
        {"cn=Mail\\,Store,CN=x", "Mail\\,Store"},
        {"LDAP://server/CN=Store A,CN=x", "Store A"},
        {"LDAP://CN=Store B,CN=x", "Store B"},
        {"", ""},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(CNamesConverter::GetStoreName(value), expected) << value;
}

TEST(NamesConverter, EscapeSlashesInDN)
{
    // Unescaped slashes gain a backslash, already escaped ones stay, and '/x' comes back
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"CN=a/b,OU=c\\/d", "CN=a\\/b,OU=c\\/d"},
        {"/x", "/x"},
        {"CN=a//b", "CN=a\\/\\/b"},
        {"", ""},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(EscapeSlashesInDN(value), expected) << value;
}
} // namespace
