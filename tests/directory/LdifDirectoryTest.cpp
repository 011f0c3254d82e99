// The LDIF backend works on parsed names: a value with an escaped ',' belongs below its real
// parent, whatever order the file lists the entries in.

#include "common/SenderDirectoryData.h"
#include "platform/adsi/DirectoryServer.h"
#include "platform/adsi/DirectorySettings.h"
#include "tests/directory/TestDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace
{
const char* const Domain = "dn: DC=x,DC=de\nobjectClass: domainDNS\ndc: x\n";
const char* const Unit = "dn: OU=Vertrieb,DC=x,DC=de\nobjectClass: organizationalUnit\nou: Vertrieb\n";
// The hexadecimal escape names the same parent as the backslash before the ','.
const char* const Person = "dn: CN=Muster\\, Max,OU=Vertrieb,DC=x,DC=de\nobjectClass: person\n"
                           "cn: Muster, Max\nmail: max@x.de\ndisplayName: Max Muster\n";
const char* const Colleague = "dn: CN=Muster\\2C Erika,OU=Vertrieb,DC=x,DC=de\nobjectClass: person\n"
                              "cn: Muster, Erika\nmail: erika@x.de\n";

std::vector<std::string> Names(const std::vector<CDirectoryEntry>& entries)
{
    std::vector<std::string> names;
    for (const CDirectoryEntry& entry : entries)
        names.push_back(entry.Dn());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LdifDirectory, EscapedCommasKeepTheirParentInEveryOrder)
{
    std::vector<const char*> records = {Domain, Unit, Person, Colleague};
    std::sort(records.begin(), records.end());
    do
    {
        CTestDirectory root;
        const std::string file = root.Folder() + "/names.ldif";
        std::ofstream ldif(file);
        for (const char* record : records)
            ldif << record << "\n";
        ldif.close();
        root.UseUrl(file);
        const std::string order =
            std::to_string(std::find(records.begin(), records.end(), Person) - records.begin());

        const std::shared_ptr<CDirectoryServer> server = CDirectoryServer::Open(CDirectorySettings::Load());
        EXPECT_EQ(server->DefaultNamingContext(), "DC=x,DC=de") << order;
        const CLdapFilter all = CLdapFilter::Parse("(objectClass=*)");
        EXPECT_EQ(Names(server->Search("OU=Vertrieb,DC=x,DC=de", ADS_SCOPE_ONELEVEL, all, {})),
                  (std::vector<std::string>{"CN=Muster\\, Max,OU=Vertrieb,DC=x,DC=de",
                                            "CN=Muster\\2C Erika,OU=Vertrieb,DC=x,DC=de"}))
            << order;
        EXPECT_EQ(server->Search("CN=Muster\\2C Max,OU=Vertrieb,DC=x,DC=de", ADS_SCOPE_BASE, all, {}).size(),
                  1u);
        // No entry lies below the person: its name's ',' is no level of its own.
        EXPECT_TRUE(server->Search("Max,OU=Vertrieb,DC=x,DC=de", ADS_SCOPE_SUBTREE, all, {}).empty());

        CSenderDirectoryData data;
        ASSERT_EQ(data.LookupSenderInDirectory("(mail=max@x.de)"), 1) << data.GetErrorText();
        std::string value;
        data.GetValue("%%ANZEIGENAME%%", value);
        EXPECT_EQ(value, "Max Muster") << order;
    } while (std::next_permutation(records.begin(), records.end()));
}
} // namespace
