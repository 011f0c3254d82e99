// The sender lookup against both directory backends: the LDIF file and a real slapd holding the
// same data must give the same maps.

#include "common/PlaceholderAttributeMap.h"
#include "common/SenderDirectoryData.h"
#include "platform/adsi/LdapText.h"
#include "platform/com/ComError.h"
#include "tests/directory/ForwardingProxy.h"
#include "tests/directory/SlapdServer.h"
#include "tests/directory/TestDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

namespace
{
// The caller's part of the lookup: values go into the filter escaped as RFC 4515 says.
std::string SenderFilter(const std::string& address)
{
    // Only the address is escaped; objectCategory=person also matches contacts, as a later test
    // shows.
    return "(&(objectCategory=person)(mail=" + EscapeFilterValue(address) + "))";
}

// Every table placeholder starts empty and the filled ones are set over it; the two computed
// placeholders make 50 entries.
std::map<std::string, std::string> MaxMusterValues()
{
    std::map<std::string, std::string> values;
    for (const auto& entry : GetPlaceholderAttributeMap())
        values[entry.first] = "";
    // Multi-valued attributes are joined by TAB, as proxyAddresses shows, and the manager appears
    // by display name rather than by its distinguished name.
    const std::map<std::string, std::string> filled = {
        {"%%ABTEILUNG%%", "Vertrieb"},
        {"%%ALIAS%%", "mmuster"},
        {"%%ANMERKUNG%%", "Erste Zeile"},
        {"%%ANZEIGENAME%%", "Max Muster"},
        {"%%ATTRIBUT01%%", "Kostenstelle 4711"},
        {"%%ATTRIBUT15%%", "Letztes"},
        {"%%BESCHREIBUNG%%", "Vertrieb S\xFC"
                             "d"},
        {"%%BUERO%%", "B\xFCro 3.14"},
        {"%%BUNDESLAND%%", "Bayern"},
        {"%%E-MAIL%%", "max.muster@firma.local"},
        {"%%FAX%%", "+49 89 1234-199"},
        {"%%FIRMA%%", "Firma GmbH"},
        {"%%FUNKRUF%%", "123"},
        {"%%INITIALEN%%", "MM"},
        {"%%IP-TELEFON%%", "100"},
        {"%%LAND%%", "Deutschland"},
        {"%%MOBIL%%", "+49 170 1234567"},
        {"%%NACHNAME%%", "Muster"},
        {"%%Organisation%%", "Firma"},
        {"%%PLZ%%", "80331"},
        {"%%POSITION%%", "Verkaufsleiter"},
        {"%%POSTFACH%%", "4711"},
        {"%%PRIVAT%%", "+49 89 555"},
        {"%%RUFNUMMER%%", "+49 89 1234-100"},
        {"%%STADT%%", "M\xFCnchen"},
        // The second delegate has no display name and is left out without a TAB.
        {"%%STELLVERTRETER%%", "Team Innendienst"},
        {"%%STRASSE%%", "K\xF6nigstra\xDF"
                        "e 1"},
        {"%%VORGESETZTER%%", "Anna Schr\xF6"
                             "der"},
        {"%%VORNAME%%", "Max"},
        {"%%WEBSEITE%%", "www.firma.local"},
        {"%%distinguishedName%%", "CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local"},
        {"%%homeMDB%%", "Postfachspeicher (EXCH01)"},
        {"%%msExchHomeServerName%%", "EX/CH01"},
        {"%%ou%%", "Au\xDF"
                   "endienst"},
        {"%%proxyAddresses%%", "SMTP:max.muster@firma.local\tsmtp:mm@firma.local\t"
                               "X400:c=DE;a= ;p=Firma;o=Exchange;s=Muster;g=Max;"},
        {"%%canonicalName%%", "firma.local/Vertrieb/Muster\\, Max"},
        {"%%Domain%%", "firma.local"},
    };
    for (const auto& [placeholder, value] : filled)
        values[placeholder] = value;
    return values;
}

// Asks for every table placeholder plus the two computed ones; a placeholder GetValue declines is
// left out, so a missing entry differs from an empty value.
std::map<std::string, std::string> AllValues(const CSenderDirectoryData& data)
{
    std::map<std::string, std::string> values;
    std::vector<std::string> names;
    for (const auto& entry : GetPlaceholderAttributeMap())
        names.push_back(entry.first);
    names.push_back("%%canonicalName%%");
    names.push_back("%%Domain%%");
    for (const std::string& name : names)
    {
        std::string value;
        if (data.GetValue(name, value))
            values[name] = value;
    }
    return values;
}

// unique_ptr deleter for COM interfaces: drops the one owned reference and skips null.
struct ReleaseComObject
{
    void operator()(IUnknown* object) const
    {
        if (object)
            object->Release();
    }
};

class SenderLookup : public testing::TestWithParam<const char*>
{
protected:
    // Each run points the test directory at one backend: the bundled LDIF file, or the shared
    // slapd through its ldapi or network URL.
    void SetUp() override
    {
        const std::string backend = GetParam();
        if (backend == "ldif")
            m_root.UseTestLdif();
        else
        {
            m_root.UseUrl(backend == "ldapi" ? CSlapdServer::Shared().LdapiUrl()
                                             : CSlapdServer::Shared().Url());
            // The slapd backends need an explicit bind method; the LDIF backend sets none here.
            m_root.SetString("BindMethod", "anonymous");
        }
    }

    // A Global Catalog search interface, as the lookup binds it.
    std::unique_ptr<IDirectorySearch, ReleaseComObject> GlobalCatalog() const
    {
        // Opens the 'GC:' container, takes its first child and queries that for IDirectorySearch;
        // the container and enumerator are released as soon as the next step holds what it needs.
        IADsContainer* container = nullptr;
        EXPECT_EQ(ADsOpenObject(u"GC:", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, IID_IADsContainer,
                                reinterpret_cast<void**>(&container)),
                  S_OK);
        IEnumVARIANT* enumerator = nullptr;
        EXPECT_EQ(ADsBuildEnumerator(container, &enumerator), S_OK);
        container->Release();
        VARIANT element;
        VariantInit(&element);
        ULONG fetched = 0;
        EXPECT_EQ(enumerator->Next(1, &element, &fetched), S_OK);
        ADsFreeEnumerator(enumerator);
        IDirectorySearch* search = nullptr;
        EXPECT_EQ(element.vt, VT_DISPATCH);
        element.pdispVal->QueryInterface(IID_IDirectorySearch, reinterpret_cast<void**>(&search));
        // Clearing drops the child's dispatch reference; the search pointer holds its own from
        // QueryInterface.
        VariantClear(&element);
        return std::unique_ptr<IDirectorySearch, ReleaseComObject>(search);
    }

    // The search call takes non-const wide pointers, so the names are copied and pointed into. The
    // copies outlive the call, and the temporary search interface is released after
    // QueryFirstEntry returns.
    CDirectorySearchResult Query(const std::vector<std::u16string>& attributes,
                                 const std::u16string& filter) const
    {
        std::vector<LPWSTR> names;
        std::vector<std::u16string> copies = attributes;
        for (std::u16string& name : copies)
            names.push_back(name.data());
        return QueryFirstEntry(names.data(), static_cast<DWORD>(names.size()), filter.c_str(),
                               GlobalCatalog().get(), ADS_SCOPE_SUBTREE);
    }

    // Test directory settings; gtest builds a new fixture, and so a new one of these, for each
    // test.
    CTestDirectory m_root;
};

TEST_P(SenderLookup, FindsTheSenderWithAllPlaceholders)
{
    CSenderDirectoryData data;
    // 1 means success; the address differs in case from the stored one, so the mail match ignores
    // case.
    ASSERT_EQ(data.LookupSenderInDirectory(SenderFilter("Max.Muster@firma.local")), 1) << data.GetErrorText();
    EXPECT_EQ(AllValues(data), MaxMusterValues());
    EXPECT_EQ(data.GetErrorText(), "");
}

TEST_P(SenderLookup, UnknownSenderGivesEmptyValuesAndSuccess)
{
    CSenderDirectoryData data;
    // Earlier values are overwritten one by one, so a second search leaves no stale value.
    ASSERT_EQ(data.LookupSenderInDirectory(SenderFilter("max.muster@firma.local")), 1);
    // A sender that is not found still returns 1.
    ASSERT_EQ(data.LookupSenderInDirectory(SenderFilter("nobody@firma.local")), 1);
    const std::map<std::string, std::string> values = AllValues(data);
    // All 50 names stay present with empty values rather than being dropped.
    EXPECT_EQ(values.size(), 50u);
    for (const auto& [placeholder, value] : values)
        EXPECT_EQ(value, "") << placeholder;
    std::string ignored;
    // This placeholder is never served, and after Clear even table placeholders are declined.
    EXPECT_FALSE(data.GetValue("%%MITARBEITER%%", ignored));
    data.Clear();
    EXPECT_FALSE(data.GetValue("%%VORNAME%%", ignored));
}

TEST_P(SenderLookup, ContactsAreSendersGroupsAreNot)
{
    // A contact's category is Person, as in an Active Directory; a mail-enabled group's is Group.
    const std::pair<const char*, const char*> cases[] = {
        {"kontakt@firma.local", "Kontakt Extern"},
        {"vertrieb@firma.local", ""},
    };
    // The contact is found and gives its display name; the group is not matched, which shows as an
    // empty name with success.
    for (const auto& [address, displayName] : cases)
    {
        CSenderDirectoryData data;
        ASSERT_EQ(data.LookupSenderInDirectory(SenderFilter(address)), 1) << data.GetErrorText();
        std::string name;
        EXPECT_TRUE(data.GetValue("%%ANZEIGENAME%%", name));
        EXPECT_EQ(name, displayName) << address;
    }
}

TEST_P(SenderLookup, FilterCharactersInTheAddressAreTakenLiterally)
{
    CSenderDirectoryData data;
    std::string name;
    // Unescaped, "*" would match every sender; escaped it matches nobody.
    for (const char* address : {"*", "*)(mail=*", "max*", "\\", "x)(|(mail=*"})
    {
        // The data object is reused, so each miss must also clear the name found before.
        ASSERT_EQ(data.LookupSenderInDirectory(SenderFilter(address)), 1) << address;
        data.GetValue("%%ANZEIGENAME%%", name);
        EXPECT_EQ(name, "") << address;
    }
    // Escaped, '*' and parentheses match literally, so the stored address holding them is found.
    ASSERT_EQ(data.LookupSenderInDirectory(SenderFilter("stern*chen(x)@firma.local")), 1);
    data.GetValue("%%ANZEIGENAME%%", name);
    EXPECT_EQ(name, "Stern (Sternchen)");
}

TEST_P(SenderLookup, ConfiguredSearchBaseNarrowsTheSearchButNotTheCategory)
{
    // objectCategory=person still names the category below the forest root, not below the base.
    m_root.SetString("SearchBase", "OU=Vertrieb,DC=firma,DC=local");
    CSenderDirectoryData data;
    std::string name;
    ASSERT_EQ(data.LookupSenderInDirectory(SenderFilter("max.muster@firma.local")), 1) << data.GetErrorText();
    data.GetValue("%%ANZEIGENAME%%", name);
    EXPECT_EQ(name, "Max Muster");
    // This sender lies outside the configured base, so it is not found and the lookup still
    // succeeds with empty values.
    ASSERT_EQ(data.LookupSenderInDirectory(SenderFilter("stern*chen(x)@firma.local")), 1);
    data.GetValue("%%ANZEIGENAME%%", name);
    EXPECT_EQ(name, "");
}

TEST_P(SenderLookup, PreviewFilterByDistinguishedName)
{
    // The filter is 8-bit text of the system code page, as the preview builds it.
    CSenderDirectoryData data;
    // The DN's own backslash is escaped again as part of the filter value.
    const std::string filter = "(&(objectCategory=person)(objectClass=user)(distinguishedName=" +
                               EscapeFilterValue("CN=Schr\xF6"
                                                 "der\\, Anna,OU=Vertrieb,DC=firma,DC=local") +
                               "))";
    ASSERT_EQ(data.LookupSenderInDirectory(filter), 1) << data.GetErrorText();
    std::string value;
    data.GetValue("%%POSITION%%", value);
    // Title and canonical name come out as for a search by mail.
    EXPECT_EQ(value, "Vertriebsleiterin");
    data.GetValue("%%canonicalName%%", value);
    EXPECT_EQ(value, "firma.local/Vertrieb/Schr\xF6"
                     "der\\, Anna");
}

TEST_P(SenderLookup, DisplayNameByDistinguishedName)
{
    const CSenderDirectoryData data;
    // Works on a const object with no sender searched before, and takes a raw slash inside the DN.
    EXPECT_EQ(data.GetDisplayNameByDN("CN=Team/Innendienst,OU=IT,DC=firma,DC=local"), "Team Innendienst");
    // Objects without a display name, or gone, give the empty text without any message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(data.GetDisplayNameByDN("CN=Ohne Anzeige,OU=IT,DC=firma,DC=local"), "");
    EXPECT_EQ(data.GetDisplayNameByDN("CN=Niemand,OU=IT,DC=firma,DC=local"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(data.GetDisplayNameByDN(""), "");
}

TEST_P(SenderLookup, BoundObjectReadsAttributesWhenAskedFor)
{
    // Binding reads only what bound objects are mostly read for; other attributes still come.
    IADs* object = nullptr;
    ASSERT_EQ(ADsOpenObject(u"GC://CN=Schr\u00F6der\\, Anna,OU=Vertrieb,DC=firma,DC=local", nullptr, nullptr,
                            ADS_SECURE_AUTHENTICATION, IID_IADs, reinterpret_cast<void**>(&object)),
              S_OK);
    const std::unique_ptr<IADs, ReleaseComObject> bound(object);
    // Attribute names match in any case, as 'MAIL' shows; each value arrives as one BSTR.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"title", u"Vertriebsleiterin"},
        {u"displayName", u"Anna Schr\u00F6der"},
        {u"MAIL", u"anna.schroeder@firma.local"},
    };
    for (const auto& [name, expected] : cases)
    {
        VARIANT value;
        VariantInit(&value);
        BSTR attribute = SysAllocString(name);
        EXPECT_EQ(bound->Get(attribute, &value), S_OK);
        SysFreeString(attribute);
        ASSERT_EQ(value.vt, VT_BSTR);
        EXPECT_EQ(BstrToString(value.bstrVal), expected);
        VariantClear(&value);
    }
    VARIANT missing;
    VariantInit(&missing);
    BSTR attribute = SysAllocString(u"pager");
    // An attribute the object lacks fails with this code instead of giving an empty value.
    EXPECT_EQ(bound->Get(attribute, &missing), E_ADS_PROPERTY_NOT_FOUND);
    SysFreeString(attribute);
}

TEST_P(SenderLookup, ColumnsFollowTheSchemaTypes)
{
    const CDirectorySearchResult row =
        Query({u"userAccountControl", u"msExchHideFromAddressLists", u"whenChanged", u"proxyAddresses",
               u"manager", u"notInSchema", u"distinguishedName"},
              u"(mail=max.muster@firma.local)");
    // Seven names asked, six columns: 'notInSchema' yields none.
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row.at("USERACCOUNTCONTROL"), "512");
    // A false boolean reads as '0'.
    EXPECT_EQ(row.at("msExchHideFromAddressLists"), "0");
    // A time of 1970 is the directory's "never" and adds nothing.
    EXPECT_EQ(row.at("whenChanged"), "2024.01.02 03:04:05");
    // The first TAB follows the first proxy address, so the values are joined in the stored order.
    EXPECT_EQ(row.at("proxyAddresses").find('\t'), std::string("SMTP:max.muster@firma.local").size());
    EXPECT_EQ(row.at("manager"), "CN=Schr\xF6"
                                 "der\\, Anna,OU=Vertrieb,DC=firma,DC=local");
    EXPECT_EQ(row.at("distinguishedName"), "CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local");
}

namespace
{
// The column names a search hands out, in order.
std::vector<std::string> ColumnNames(IDirectorySearch* search, std::vector<std::u16string> attributes)
{
    // names points into the by-value copy of attributes, which lives until the function returns.
    std::vector<LPWSTR> names;
    for (std::u16string& name : attributes)
        names.push_back(name.data());
    char16_t filter[] = u"(mail=max.muster@firma.local)";
    ADS_SEARCH_HANDLE handle = nullptr;
    EXPECT_EQ(search->ExecuteSearch(filter, names.data(), static_cast<DWORD>(names.size()), &handle), S_OK);
    EXPECT_EQ(search->GetFirstRow(handle), S_OK);
    std::vector<std::string> columns;
    LPWSTR column = nullptr;
    // Each name is converted to UTF-8, then freed with FreeADsMem.
    while (search->GetNextColumnName(handle, &column) == S_OK)
    {
        columns.push_back(WideToUtf8(std::u16string_view(column)));
        FreeADsMem(column);
    }
    // The handle is closed even when a step above failed its expectation.
    search->CloseSearchHandle(handle);
    return columns;
}
} // namespace

// Names of one length that differ only at their end stay apart, a name repeated in another case
// comes once, spelled as first asked; a list asked again, and another list after it, are answered
// as asked.
TEST_P(SenderLookup, EachAskedAttributeIsOneColumn)
{
    const auto search = GlobalCatalog();
    const std::vector<std::u16string> list = {u"mail", u"extensionAttribute1",  u"MAIL",
                                              u"sn",   u"extensionAttribute15", u"extensionattribute1",
                                              u"Sn"};
    const std::vector<std::string> expected = {"mail", "extensionAttribute1", "sn", "extensionAttribute15"};
    EXPECT_EQ(ColumnNames(search.get(), list), expected);
    EXPECT_EQ(ColumnNames(search.get(), list), expected);
    EXPECT_EQ(ColumnNames(search.get(), {u"GIVENNAME", u"givenName"}), std::vector<std::string>{"GIVENNAME"});
}

TEST_P(SenderLookup, QueryFirstEntryWithoutSearchOrFilterIsEmpty)
{
    LPWSTR none = nullptr;
    // A null search interface or a null filter gives an empty row rather than an error.
    EXPECT_TRUE(QueryFirstEntry(&none, 0, u"(mail=*)", nullptr, ADS_SCOPE_SUBTREE).empty());
    EXPECT_TRUE(QueryFirstEntry(&none, 0, nullptr, GlobalCatalog().get(), ADS_SCOPE_SUBTREE).empty());
}

TEST_P(SenderLookup, MalformedFilterRaisesComError)
{
    try
    {
        // Query lets the CComError through; the missing parenthesis makes the filter invalid.
        Query({u"mail"}, u"(mail=x");
        FAIL() << "no exception";
    }
    catch (const CComError& error)
    {
        EXPECT_EQ(error.Error(), E_ADS_INVALID_FILTER);
        EXPECT_NE(error.DescriptionA().find("Invalid search filter"), std::string::npos);
    }
    CSenderDirectoryData data;
    // LookupSenderInDirectory catches the same failure, returns 0 and keeps a message that starts
    // with its own fixed prefix.
    EXPECT_EQ(data.LookupSenderInDirectory("(mail=x"), 0);
    EXPECT_EQ(data.GetErrorText().rfind("Error while quering AD container for sender's data. ", 0), 0u)
        << data.GetErrorText();
}

TEST_P(SenderLookup, BindDomainRootReadsTheDefaultNamingContext)
{
    // The caller owns the returned reference and releases it at the end.
    IADs* root = BindDomainRoot();
    ASSERT_NE(root, nullptr);
    VARIANT value;
    VariantInit(&value);
    BSTR name = SysAllocString(u"distinguishedName");
    EXPECT_EQ(root->Get(name, &value), S_OK);
    SysFreeString(name);
    ASSERT_EQ(value.vt, VT_BSTR);
    // The root's distinguishedName is the default naming context of the test data.
    EXPECT_EQ(BstrToString(value.bstrVal), u"DC=firma,DC=local");
    VariantClear(&value);
    root->Release();
}

TEST(LdifDirectory, EmptyStringValueGivesOneTab)
{
    CTestDirectory root;
    const std::string file = root.Folder() + "/empty.ldif";
    // A domain entry, then one person whose 'info' line carries no value.
    std::ofstream(file) << "dn: DC=x\nobjectClass: domainDNS\ndc: x\n\n"
                           "dn: CN=a,DC=x\nobjectClass: person\ncn: a\nmail: a@x\ninfo:\n";
    root.UseUrl(file);
    CSenderDirectoryData data;
    ASSERT_EQ(data.LookupSenderInDirectory("(mail=a@x)"), 1) << data.GetErrorText();
    std::string value;
    data.GetValue("%%ANMERKUNG%%", value);
    // The empty string value arrives as a single TAB, not as empty text.
    EXPECT_EQ(value, "\t");
    data.GetValue("%%canonicalName%%", value);
    EXPECT_EQ(value, "x/a");
}

TEST(ActiveDirectoryNames, KeptAsTheServerWroteThemRewrittenForOthers)
{
    CSlapdServer::Options options;
    options.announceActiveDirectory = true;
    CSlapdServer activeDirectory(options);
    // A server that announces Active Directory keeps the DN as written, with lower-case types and
    // hex escapes. The shared slapd's DN comes back with upper-case types and backslash escapes.
    const std::pair<std::string, const char*> cases[] = {
        {activeDirectory.Url(), "cn=Semi\\3BKolon\\3DGleich,ou=IT,dc=firma,dc=local"},
        {CSlapdServer::Shared().Url(), "CN=Semi\\;Kolon\\=Gleich,OU=IT,DC=firma,DC=local"},
    };
    for (const auto& [url, name] : cases)
    {
        CTestDirectory root;
        root.UseUrl(url);
        root.SetString("BindMethod", "anonymous");
        CSenderDirectoryData data;
        ASSERT_EQ(data.LookupSenderInDirectory("(mail=semikolon@firma.local)"), 1) << data.GetErrorText();
        std::string value;
        data.GetValue("%%distinguishedName%%", value);
        EXPECT_EQ(value, name) << url;
    }
}

// A server that takes the filter on distinguishedName as it is finds no entry by it (only Active
// Directory holds the attribute): the manager and the delegates are then read one by one.
TEST(NamedObjects, DisplayNamesComeAlsoFromAServerWithoutDistinguishedNameAttribute)
{
    CSlapdServer::Options options;
    options.announceActiveDirectory = true;
    CSlapdServer server(options);
    CTestDirectory root;
    root.UseUrl(server.Url());
    root.SetString("BindMethod", "anonymous");
    CSenderDirectoryData data;
    ASSERT_EQ(data.LookupSenderInDirectory("(mail=max.muster@firma.local)"), 1) << data.GetErrorText();
    std::string value;
    data.GetValue("%%ANZEIGENAME%%", value);
    ASSERT_EQ(value, "Max Muster");
    data.GetValue("%%VORGESETZTER%%", value);
    EXPECT_EQ(value, "Anna Schr\xF6"
                     "der");
    data.GetValue("%%STELLVERTRETER%%", value);
    EXPECT_EQ(value, "Team Innendienst");
}

TEST(DirectoryRequests, ALookupAsksForTheSenderAndThenForAllNamedObjectsAtOnce)
{
    const std::string slapd = CSlapdServer::Shared().Url();
    // The port is the text after the last colon of the slapd URL; the proxy forwards to it and
    // counts search requests.
    const CForwardingProxy proxy(std::atoi(slapd.substr(slapd.rfind(':') + 1).c_str()));
    CTestDirectory root;
    root.UseUrl(proxy.Url());
    root.SetString("BindMethod", "anonymous");
    // The first lookup through the proxy is not counted.
    CSenderDirectoryData first;
    ASSERT_EQ(first.LookupSenderInDirectory(SenderFilter("max.muster@firma.local")), 1)
        << first.GetErrorText();
    // The connection is bound and the schema known: what is left is the lookup's own work.
    const int searches = proxy.SearchRequests();
    CSenderDirectoryData data;
    ASSERT_EQ(data.LookupSenderInDirectory(SenderFilter("max.muster@firma.local")), 1) << data.GetErrorText();
    // Two searches: one for the sender, one for the manager and delegates together.
    EXPECT_EQ(proxy.SearchRequests() - searches, 2);
    // The proxy changes no value: the map equals the direct lookup's.
    EXPECT_EQ(AllValues(data), MaxMusterValues());
}

TEST(ExampleDirectory, AnswersTheSampleSenders)
{
    CTestDirectory root;
    // The sample LDIF file is used directly as the directory URL.
    const std::string folder = DirectoryTestData("../../../examples/directory/");
    root.UseUrl(folder + "directory.ldif");
    CSenderDirectoryData data;
    ASSERT_EQ(data.LookupSenderInDirectory(SenderFilter("jonas.schmidt@firma.local")), 1)
        << data.GetErrorText();
    std::string value;
    data.GetValue("%%VORGESETZTER%%", value);
    // The sample sender's manager shows by display name, as in the test data.
    EXPECT_EQ(value, "Max Muster");
    data.GetValue("%%canonicalName%%", value);
    EXPECT_EQ(value, "firma.local/Vertrieb/Schmidt\\, Jonas");
}

// Runs every SenderLookup test once per backend; the parameter text becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(Backends, SenderLookup, testing::Values("ldif", "slapd", "ldapi"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });
} // namespace
