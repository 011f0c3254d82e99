// The LDIF backend works on parsed names: a value with an escaped ',' belongs below its real
// parent, whatever order the file lists the entries in. Its indexes find what matching every
// entry finds, and a changed file is read again.

#include "common/SenderDirectoryData.h"
#include "platform/adsi/DirectoryServer.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/adsi/LdifReader.h"
#include "tests/directory/TestDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace
{
// Each record lacks its closing blank line; the writers below add one so that the records stay
// apart.
const char* const Domain = "dn: DC=x,DC=de\nobjectClass: domainDNS\ndc: x\n";
const char* const Unit = "dn: OU=Vertrieb,DC=x,DC=de\nobjectClass: organizationalUnit\nou: Vertrieb\n";
// The hexadecimal escape names the same parent as the backslash before the ','.
const char* const Person = "dn: CN=Muster\\, Max,OU=Vertrieb,DC=x,DC=de\nobjectClass: person\n"
                           "cn: Muster, Max\nmail: max@x.de\ndisplayName: Max Muster\n";
// Spelled with the hexadecimal escape; a search returns this name exactly as the file writes it,
// as the expected list of the one-level search shows.
const char* const Colleague = "dn: CN=Muster\\2C Erika,OU=Vertrieb,DC=x,DC=de\nobjectClass: person\n"
                              "cn: Muster, Erika\nmail: erika@x.de\n";

// Sorted so that the comparisons do not depend on the order the backend returns entries in.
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
    // Starting from the sorted sequence lets next_permutation visit all 24 orders of the four
    // records before it returns false.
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
        // The position of Person in this order, 0 to 3, labels each failure.
        const std::string order =
            std::to_string(std::find(records.begin(), records.end(), Person) - records.begin());

        const std::shared_ptr<CDirectoryServer> server = CDirectoryServer::Open(CDirectorySettings::Load());
        EXPECT_EQ(server->DefaultNamingContext(), "DC=x,DC=de") << order;
        const CLdapFilter all = CLdapFilter::Parse("(objectClass=*)");
        EXPECT_EQ(Names(server->Search("OU=Vertrieb,DC=x,DC=de", ADS_SCOPE_ONELEVEL, all, {})),
                  (std::vector<std::string>{"CN=Muster\\, Max,OU=Vertrieb,DC=x,DC=de",
                                            "CN=Muster\\2C Erika,OU=Vertrieb,DC=x,DC=de"}))
            << order;
        // The base search spells the person's name with the hexadecimal escape yet finds the entry
        // written with a backslash, so names are compared in parsed form.
        EXPECT_EQ(server->Search("CN=Muster\\2C Max,OU=Vertrieb,DC=x,DC=de", ADS_SCOPE_BASE, all, {}).size(),
                  1u);
        // No entry lies below the person: its name's ',' is no level of its own.
        EXPECT_TRUE(server->Search("Max,OU=Vertrieb,DC=x,DC=de", ADS_SCOPE_SUBTREE, all, {}).empty());

        // The lookup through the sender data also has to work; the placeholder takes the person's
        // displayName.
        CSenderDirectoryData data;
        ASSERT_EQ(data.LookupSenderInDirectory("(mail=max@x.de)"), 1) << data.GetErrorText();
        std::string value;
        data.GetValue("%%ANZEIGENAME%%", value);
        EXPECT_EQ(value, "Max Muster") << order;
    } while (std::next_permutation(records.begin(), records.end()));
}
TEST(LdifDirectory, IndexedSearchesFindWhatMatchingEveryEntryFinds)
{
    CTestDirectory root;
    // The backend answers from the test LDIF, while the same file read directly and matched entry
    // by entry gives the expected names, so every indexed search is checked against the plain
    // matcher.
    root.UseTestLdif();
    const std::shared_ptr<CDirectoryServer> server = CDirectoryServer::Open(CDirectorySettings::Load());
    const std::vector<CDirectoryEntry> entries = ReadLdifFile(DirectoryTestData("senders.ldif"));
    CAttributeSchema schema;
    ASSERT_TRUE(schema.LoadSchemaFile(DirectoryTestData("directory.schema")));
    // The filters vary the case of values, the full category name, proxy addresses in other case,
    // an AND that finds nothing, names in other spellings, an OR of names of which some do not
    // exist, and NOT.
    const char* const filters[] = {
        "(mail=max.muster@firma.local)",
        "(mail=MAX.Muster@Firma.LOCAL)",
        "(&(objectCategory=CN=Person,CN=Schema,CN=Configuration,DC=firma,DC=local)"
        "(mail=max.muster@firma.local))",
        "(proxyAddresses=SMTP:MM@firma.local)",
        "(&(proxyAddresses=smtp:mm@firma.local)(mail=nobody@firma.local))",
        // One name in other spellings: the escape of the ',' in hexadecimal, case, spaces.
        "(distinguishedName=CN=Muster\\5c, Max,OU=Vertrieb,DC=firma,DC=local)",
        "(distinguishedName=cn=muster\\5c2C max, ou=vertrieb, dc=FIRMA,dc=local)",
        "(|(distinguishedName=CN=Team/Innendienst,OU=IT,DC=firma,DC=local)"
        "(distinguishedName=CN=Ohne Anzeige,OU=IT,DC=firma,DC=local)"
        "(distinguishedName=CN=Niemand,OU=IT,DC=firma,DC=local))",
        "(|(mail=max.muster@firma.local)(cn=Vertriebsteam))",
        "(&(mail=*)(!(mail=max.muster@firma.local)))",
        "(mail=nobody@firma.local)",
        // Indexed assertions below NOT, next to unindexed ones, and the category in other spellings.
        "(!(distinguishedName=cn=muster\\5c, max,ou=vertrieb,dc=firma,dc=local))",
        "(&(objectCategory=cn=person, cn=schema,CN=Configuration,DC=firma,DC=local)(!(sn=Muster)))",
        "(|(objectCategory=CN=Person,CN=Schema,CN=Configuration,DC=firma,DC=local)(ou=IT))",
        "(&(|(mail=max.muster@firma.local)(mail=anna.schroeder@firma.local))"
        "(!(objectCategory=CN=Nobody,CN=Schema,CN=Configuration,DC=firma,DC=local)))",
    };
    for (const char* text : filters)
    {
        const CLdapFilter filter = CLdapFilter::Parse(text);
        std::vector<std::string> expected;
        for (const CDirectoryEntry& entry : entries)
            if (filter.Matches(entry, schema))
                expected.push_back(entry.Dn());
        std::sort(expected.begin(), expected.end());
        // An empty base with subtree scope searches the whole directory.
        EXPECT_EQ(Names(server->Search("", ADS_SCOPE_SUBTREE, filter, {})), expected) << text;
    }
    // filters[5] is the name with the hexadecimal escape; checking its exact result keeps the test
    // from passing when both sides find nothing.
    EXPECT_EQ(Names(server->Search("", ADS_SCOPE_SUBTREE, CLdapFilter::Parse(filters[5]), {})),
              std::vector<std::string>{"CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local"});
}

// A file replaced by another of the same size and times is another file all the same.
// Through the index file (mail) and by matching every entry (sn), with the spelling of the name
// that was asked for first.
TEST(LdifDirectory, AnAttributeAskedForTwiceComesOnce)
{
    CTestDirectory root;
    root.UseTestLdif();
    const std::shared_ptr<CDirectoryServer> server = CDirectoryServer::Open(CDirectorySettings::Load());
    for (const char* text : {"(mail=max.muster@firma.local)", "(&(sn=Muster)(givenName=Max))"})
    {
        const std::vector<CDirectoryEntry> found =
            server->Search("", ADS_SCOPE_SUBTREE, CLdapFilter::Parse(text), {"mail", "displayName", "MAIL"});
        ASSERT_EQ(found.size(), 1u) << text;
        ASSERT_EQ(found[0].Attributes().size(), 2u) << text;
        // Attributes come in the order they were asked for, each under the spelling asked for
        // first.
        EXPECT_EQ(found[0].Attributes()[0], CDirectoryEntry::Attribute("mail", {"max.muster@firma.local"}))
            << text;
        EXPECT_EQ(found[0].Attributes()[1].first, "displayName") << text;
        EXPECT_EQ(found[0].Attributes()[1].second.size(), 1u) << text;
    }
}

TEST(LdifDirectory, ReplacedFileIsReadAgain)
{
    CTestDirectory root;
    const std::string file = root.Folder() + "/directory.ldif";
    // Both files differ only in the letter of the mail, so they have the same size.
    const auto write = [&root](const std::string& path, const char* mail)
    {
        std::ofstream(path) << Domain << "\n"
                            << Unit << "\ndn: CN=A,OU=Vertrieb,DC=x,DC=de\nobjectClass: person\n"
                            << "cn: A\nmail: " << mail << "\n";
    };
    write(file, "a@x.de");
    root.UseUrl(file);
    CSenderDirectoryData data;
    ASSERT_EQ(data.LookupSenderInDirectory("(mail=a@x.de)"), 1) << data.GetErrorText();
    std::string value;
    data.GetValue("%%E-MAIL%%", value);
    ASSERT_EQ(value, "a@x.de");

    struct stat first = {};
    ASSERT_EQ(stat(file.c_str(), &first), 0);
    const std::string replacement = root.Folder() + "/replacement.ldif";
    write(replacement, "b@x.de");
    // The replacement takes the first file's access and modification times, nanoseconds included,
    // so only its new identity after the rename tells it apart.
    const struct timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
    ASSERT_EQ(std::rename(replacement.c_str(), file.c_str()), 0);
    // The same CSenderDirectoryData object looks up again, so its directory has to notice that the
    // path now names another file.
    ASSERT_EQ(data.LookupSenderInDirectory("(mail=b@x.de)"), 1) << data.GetErrorText();
    data.GetValue("%%E-MAIL%%", value);
    EXPECT_EQ(value, "b@x.de");
}

// A long-running service keeps the opened file while it stays as it was, and sees an edit in place
// that keeps the size and the second at the next lookup.
TEST(LdifDirectory, FileEditedInPlaceWithinTheSecondIsReadAgain)
{
    CTestDirectory root;
    const std::string file = root.Folder() + "/directory.ldif";
    // Every write sets the same access time and the same modification second; only the nanoseconds
    // differ, 100 and then 200.
    const auto write = [&file](const char* mail, long nanoseconds)
    {
        std::ofstream(file) << Domain << "\n"
                            << "dn: CN=A,DC=x,DC=de\nobjectClass: person\ncn: A\nmail: " << mail << "\n";
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    write("a@x.de", 100);
    root.UseUrl(file);
    struct stat first = {};
    ASSERT_EQ(stat(file.c_str(), &first), 0);
    const std::shared_ptr<CDirectoryServer> server = CDirectoryServer::Open(CDirectorySettings::Load());
    // With unchanged settings and file, a second Open returns the same shared server object.
    EXPECT_EQ(CDirectoryServer::Open(CDirectorySettings::Load()), server);

    CSenderDirectoryData data;
    ASSERT_EQ(data.LookupSenderInDirectory("(mail=a@x.de)"), 1) << data.GetErrorText();
    // The ofstream truncates the file and writes it again in place, keeping the inode, as the
    // asserts that follow confirm.
    write("b@x.de", 200);
    struct stat second = {};
    ASSERT_EQ(stat(file.c_str(), &second), 0);
    ASSERT_EQ(second.st_ino, first.st_ino);
    ASSERT_EQ(second.st_size, first.st_size);
    ASSERT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
    // Inode, size and second are all equal, so the edit shows only in the nanoseconds of the
    // modification time.
    ASSERT_EQ(data.LookupSenderInDirectory("(mail=b@x.de)"), 1) << data.GetErrorText();
    std::string value;
    data.GetValue("%%E-MAIL%%", value);
    EXPECT_EQ(value, "b@x.de");
    // Once the edit has been seen, Open returns a new server object holding the new content, in
    // which the old mail is gone.
    const std::shared_ptr<CDirectoryServer> reopened = CDirectoryServer::Open(CDirectorySettings::Load());
    EXPECT_NE(reopened, server);
    EXPECT_TRUE(reopened->Search("", ADS_SCOPE_SUBTREE, CLdapFilter::Parse("(mail=a@x.de)"), {}).empty());
}
} // namespace
