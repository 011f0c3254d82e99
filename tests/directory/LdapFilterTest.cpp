/*
 * Tests the LDAP filter parser and matcher against one entry read from inline LDIF under a small
 * schema, then the normal form of names and the LDIF reader. The fixture declares the attribute
 * types before it parses the entry. Each Matches call parses the filter anew and matches it with
 * the schema's rules. Every malformed filter or LDIF text has to throw CDirectoryError.
 */
#include "platform/adsi/LdapFilter.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/LdapText.h"
#include "platform/adsi/LdifReader.h"

#include <gtest/gtest.h>

namespace
{
class LdapFilterTest : public testing::Test
{
protected:
    LdapFilterTest()
    {
        m_schema.AddAttributeType(
            "( 1.1 NAME 'mail' EQUALITY caseIgnoreIA5Match SYNTAX 1.3.6.1.4.1.1466.115.121.1.26 )");
        // One attribute with two names, so a filter on 'boss' reaches the 'manager' value.
        m_schema.AddAttributeType("( 1.2 NAME ( 'manager' 'boss' ) SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )");
        m_schema.AddAttributeType("( 1.3 NAME 'count' SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 )");
        m_schema.AddAttributeType(
            "( 1.4 NAME 'exact' EQUALITY caseExactMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )");
        // 'sub' names no rule of its own and takes its parent's, which is why the cases below
        // compare its value with case.
        m_schema.AddAttributeType("( 1.5 NAME 'sub' SUP exact )");
        m_entry = ParseLdif("dn: CN=Muster\\, Max,OU=IT,DC=x\n"
                            "mail: Max.Muster@X.de\n"
                            "mail: st*r(1)@x.de\n"
                            "manager: CN=Boss,OU=IT,DC=x\n"
                            "count: 42\n"
                            "exact: AbC\n"
                            "sub: XyZ\n"
                            "cn:: w5xiZXI=\n", // "Über"
                            "inline")
                      .front();
    }

    bool Matches(const std::string& filter) const
    {
        return CLdapFilter::Parse(filter).Matches(m_entry, m_schema);
    }

    CAttributeSchema m_schema;
    CDirectoryEntry m_entry;
};

TEST_F(LdapFilterTest, MatchesByTheAttributesRules)
{
    // The cases show 'manager' compared as a name, ignoring case and spaces, and 'count' compared
    // as a number (042 equals 42). A final substring part has to end the value. Hexadecimal
    // escapes match the literal characters of the second mail value, so an escaped star is no
    // wildcard. A substring filter on a name attribute finds nothing here.
    const std::pair<const char*, bool> cases[] = {
        {"(mail=max.muster@x.DE)", true},
        {"mail=max.muster@x.de", true},
        {"(mail=other@x.de)", false},
        {"(mail=*)", true},
        {"(title=*)", false},
        {"(mail=max*)", true},
        {"(mail=*@x.de)", true},
        {"(mail=m*mus*@*de)", true},
        {"(mail=m*zzz*)", false},
        {"(mail=max.muster@x.de*x)", false},
        {"(mail=st\\2ar\\281\\29@x.de)", true},
        {"(mail=st\\2a*)", true},
        {"(mail=stxr*)", false},
        {"(manager=cn=boss, ou=it,dc=X)", true},
        {"(boss=CN=Boss,OU=IT,DC=x)", true},
        {"(manager=CN=Boss*)", false},
        {"(distinguishedName=cn=muster\\5c, max,ou=it,dc=x)", true},
        {"(distinguishedName=CN=Muster\\5c2C Max,OU=IT,DC=x)", true},
        {"(count=042)", true},
        {"(count>=5)", true},
        {"(count<=5)", false},
        {"(exact=abc)", false},
        {"(exact=AbC)", true},
        {"(sub=XyZ)", true},
        {"(sub=xyz)", false},
        {"(cn=\xC3\xBC"
         "BER)",
         true},
        {"(&(mail=max*)(count=42))", true},
        {"(&(mail=max*)(count=41))", false},
        {"(|(mail=nobody)(count=42))", true},
        {"(!(mail=max*))", false},
        {"(&(!(title=*))(|(exact=x)(sub=XyZ)))", true},
    };
    for (const auto& [filter, expected] : cases)
        EXPECT_EQ(Matches(filter), expected) << filter;
}

TEST_F(LdapFilterTest, RefusesMalformedFilters)
{
    // Each text breaks one rule: empty text, unbalanced parentheses, an empty attribute, a bare
    // parenthesis in a value, a bad or cut-short escape, an empty AND, an extensible match, a
    // wildcard in an ordering assertion, and a doubled parenthesis.
    for (const char* filter : {"", "(mail=x", "(mail=x))", "(=x)", "(mail=a(b)", "(mail=\\zz)", "(mail=\\2)",
                               "(&)", "(mail:dn:=x)", "(count>=1*)", "((mail=x))"})
    {
        try
        {
            CLdapFilter::Parse(filter);
            // Reached only if Parse accepted the text; an exception of any other type escapes the
            // catch and fails the test.
            ADD_FAILURE() << "accepted " << filter;
        }
        catch (const CDirectoryError& error)
        {
            EXPECT_EQ(error.Result(), E_ADS_INVALID_FILTER) << filter;
        }
    }
}

TEST_F(LdapFilterTest, WritesFiltersBackWithTheirEscapes)
{
    // Text without outer parentheses gains them, and escapes are written back as they came in.
    const std::pair<const char*, const char*> cases[] = {
        {"mail=x", "(mail=x)"},
        {"(&(objectCategory=person)(mail=a\\2a\\28\\29\\5c\\00b))",
         "(&(objectCategory=person)(mail=a\\2a\\28\\29\\5c\\00b))"},
        {"(|(a=*)(!(b=x*y*z)))", "(|(a=*)(!(b=x*y*z)))"},
        {"(a>=1)", "(a>=1)"},
    };
    for (const auto& [filter, written] : cases)
        EXPECT_EQ(CLdapFilter::Parse(filter).ToString(), written) << filter;
}

TEST_F(LdapFilterTest, ExpandsShortCategoryNames)
{
    CLdapFilter filter =
        CLdapFilter::Parse("(&(objectCategory=person)(objectCategory=CN=Group,DC=x)(mail=a))");
    // Only the category given as a bare name is placed under the schema naming context; the one
    // that is already a full name stays as it is.
    filter.ExpandCategoryNames("CN=Schema,CN=Configuration,DC=x");
    EXPECT_EQ(filter.ToString(), "(&(objectCategory=CN=person,CN=Schema,CN=Configuration,DC=x)("
                                 "objectCategory=CN=Group,DC=x)(mail=a))");
}

TEST(LdapText, NamesHaveOneNormalForm)
{
    const struct
    {
        const char* name;
        const char* normal;
    } cases[] = {
        {"CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local", "cn=muster\\, max,ou=vertrieb,dc=firma,dc=local"},
        {"cn=muster\\2C max, ou=vertrieb; dc=FIRMA", "cn=muster\\, max,ou=vertrieb,dc=firma"},
        {" sn = b + CN = A ,dc=x", "cn=a+sn=b,dc=x"},
        {"CN=a\\+b,DC=x", "cn=a\\+b,dc=x"},
        {"CN=\\ lead\\ ,DC=x", "cn=lead\\\\,dc=x"},
        {"CN=\xC3\x84rger,DC=x", "cn=\xC3\xA4rger,dc=x"},
        {"CN=#04,DC=x", "cn=\\#04,dc=x"},
        {"CN=a\\3Db\\5C", "cn=a\\=b\\\\"},
        // Empty names: leading empty RDNs leave no separator.
        {"", ""},
        {",", ""},
        {"a,", "a,"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(NormalizeDn(c.name), c.normal) << c.name;
        // Joining NormalizeRdns' parts with commas has to give NormalizeDn's result, including for
        // the empty names.
        std::string joined;
        for (const std::string& rdn : NormalizeRdns(c.name))
            joined += (joined.empty() ? "" : ",") + rdn;
        EXPECT_EQ(joined, c.normal) << c.name;
    }
    // SplitDn keeps escapes as written, splits on ';' as well, and keeps a trailing empty part.
    EXPECT_EQ(SplitDn("CN=a\\,b;OU=c,"), (std::vector<std::string>{"CN=a\\,b", "OU=c", ""}));
}

TEST(LdifReader, ReadsFoldedLinesCommentsAndBase64)
{
    // The version line and comments, including a folded one, are skipped. CRLF endings are
    // accepted. A line that starts with a space continues the previous one without that space, so
    // 'first ' and 'part' give 'first part'. Two blank lines still make only one break between
    // records.
    const auto entries = ParseLdif("version: 1\n"
                                   "# comment\n"
                                   "#  folded comment\n"
                                   "dn: CN=a,DC=x\r\n"
                                   "description: first \r\n"
                                   " part\n"
                                   "cn:: w5xiZXI=\n"
                                   "\n"
                                   "\n"
                                   "dn:: Q049YixEQz14\n"
                                   "cn: b\n",
                                   "inline");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Dn(), "CN=a,DC=x");
    EXPECT_EQ(entries[0].Find("DESCRIPTION")->front(), "first part");
    EXPECT_EQ(entries[0].Find("cn")->front(), "\xC3\x9C"
                                              "ber");
    EXPECT_EQ(entries[1].Dn(), "CN=b,DC=x");
}

TEST(LdifReader, RefusesChangeRecordsAndStrayLines)
{
    // Refused in turn: a record with no dn, a change record, a line with no colon, and a value
    // taken from a URL.
    for (const char* text : {"cn: a\n", "dn: CN=a\nchangetype: add\n", "dn: CN=a\nno colon\n",
                             "dn: CN=a\njpegPhoto:< file:///x\n"})
        EXPECT_THROW(ParseLdif(text, "inline"), CDirectoryError) << text;
}
} // namespace
