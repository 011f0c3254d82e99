// An LDIF directory leaves an index below the platform root for the next process (a pipe filter starts
// one per message): a process that finds it up to date reads only the records its searches find,
// and finds what reading the whole file finds. An index that is cut short or stale is made again;
// the directory never depends on it.

#include "platform/adsi/LdifIndexFile.h"
#include "platform/adsi/DirectoryServer.h"
#include "platform/adsi/DirectorySettings.h"
#include "tests/directory/TestDirectory.h"
#include "tests/platform_core/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;

struct Query
{
    const char* base;
    ADS_SCOPEENUM scope;
    const char* filter;
    const char* found; // the names found, sorted, each followed by "|"
};

// A lookup's searches (the sender by address, its manager and delegates by name) and a search
// that no index answers.
const Query Queries[] = {
    {"", ADS_SCOPE_SUBTREE, "(mail=MAX.Muster@firma.local)",
     "CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local|"},
    {"", ADS_SCOPE_SUBTREE,
     "(&(objectCategory=CN=Person,CN=Schema,CN=Configuration,DC=firma,DC=local)"
     "(|(mail=mm@firma.local)(proxyAddresses=smtp:MM@firma.local)))",
     "CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local|"},
    {"cn=muster\\2c max, ou=vertrieb,dc=FIRMA,dc=local", ADS_SCOPE_BASE, "(objectClass=*)",
     "CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local|"},
    {"CN=Ohne Anzeige,OU=IT,DC=firma,DC=local", ADS_SCOPE_BASE, "(objectClass=*)",
     "CN=Ohne Anzeige,OU=IT,DC=firma,DC=local|"},
    {"CN=Niemand,OU=IT,DC=firma,DC=local", ADS_SCOPE_BASE, "(objectClass=*)", ""},
    {"OU=Vertrieb,DC=firma,DC=local", ADS_SCOPE_SUBTREE, "(mail=nobody@firma.local)", ""},
    {"OU=IT,DC=firma,DC=local", ADS_SCOPE_SUBTREE, "(mail=max.muster@firma.local)", ""},
    {"OU=IT,DC=firma,DC=local", ADS_SCOPE_ONELEVEL, "(cn=Ohne Anzeige)",
     "CN=Ohne Anzeige,OU=IT,DC=firma,DC=local|"},
};

std::string Found(const std::vector<CDirectoryEntry>& entries)
{
    std::vector<std::string> names;
    for (const CDirectoryEntry& entry : entries)
        names.push_back(entry.Dn());
    std::sort(names.begin(), names.end());
    std::string found;
    for (const std::string& name : names)
        found += name + "|";
    return found;
}

// Each query's names that differ from the expected ones; empty when all are right.
std::string WrongAnswers(CDirectoryServer& server, size_t queries = std::size(Queries))
{
    std::string wrong;
    for (size_t i = 0; i < queries; ++i)
    {
        const Query& query = Queries[i];
        const std::string found =
            Found(server.Search(query.base, query.scope, CLdapFilter::Parse(query.filter), {}));
        if (found != query.found)
            wrong += std::string(query.filter) + " below " + query.base + ": " + found + "\n";
    }
    return wrong;
}

std::uint64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return 0;
}

class LdifIndexFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::copy_file(DirectoryTestData("senders.ldif"), m_file);
        // Many more users, so that reading the file and reading a few records differ plainly.
        std::ofstream ldif(m_file, std::ios::app);
        for (int user = 0; user < 2000; ++user)
            ldif << "\ndn: CN=User " << user << ",OU=IT,DC=firma,DC=local\nobjectClass: person\n"
                 << "objectCategory: CN=Person,CN=Schema,CN=Configuration,DC=firma,DC=local\ncn: User "
                 << user << "\nmail: user" << user << "@firma.local\ndisplayName: Benutzer " << user
                 << "\nmanager: CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local\n";
        ldif.close();
        m_root.UseUrl("ldif://" + m_file);
        m_root.SetString("SchemaFile", DirectoryTestData("directory.schema"));
    }

    // Each run in a process of its own, as each pipe filter is: the test's own process never
    // holds the directory.
    static std::string WrongAnswersOfNewProcess()
    {
        return RunInChild([] { return WrongAnswers(*CDirectoryServer::Open(CDirectorySettings::Load())); });
    }

    CTestDirectory m_root;
    const std::string m_file = m_root.Folder() + "/senders.ldif";
    const std::string m_index = CLdifIndexFile::PathFor(m_file);
};

TEST_F(LdifIndexFile, NextProcessReadsOnlyWhatItFinds)
{
    EXPECT_EQ(WrongAnswersOfNewProcess(), "");
    ASSERT_TRUE(fs::exists(m_index));
    EXPECT_EQ(WrongAnswersOfNewProcess(), "");

    const std::uint64_t fileSize = fs::file_size(m_file);
    const std::string read = RunInChild(
        []
        {
            const std::uint64_t before = BytesReadSoFar();
            const std::shared_ptr<CDirectoryServer> server =
                CDirectoryServer::Open(CDirectorySettings::Load());
            const std::string wrong = WrongAnswers(*server, std::size(Queries) - 1); // all but the last
            return wrong.empty() ? std::to_string(BytesReadSoFar() - before) : wrong;
        });
    ASSERT_FALSE(read.empty());
    ASSERT_TRUE(std::all_of(read.begin(), read.end(), ::isdigit)) << read;
    EXPECT_LT(std::stoull(read), fileSize / 10) << "of a file of " << fileSize << " bytes";
}

// The workers of a long-running service share the directory they opened: searches answered by the
// index file run beside the one that reads the whole file.
TEST_F(LdifIndexFile, ConcurrentLookupsShareOneDirectory)
{
    EXPECT_EQ(WrongAnswersOfNewProcess(), "");
    const std::string wrong = RunInChild(
        []
        {
            constexpr int Workers = 6;
            std::vector<std::string> wrongOfWorker(Workers);
            std::vector<std::shared_ptr<CDirectoryServer>> serverOfWorker(Workers);
            {
                std::vector<std::jthread> workers;
                for (int worker = 0; worker < Workers; ++worker)
                    workers.emplace_back(
                        [&, worker]
                        {
                            for (int lookup = 0; lookup < 20; ++lookup)
                            {
                                serverOfWorker[worker] = CDirectoryServer::Open(CDirectorySettings::Load());
                                wrongOfWorker[worker] += WrongAnswers(*serverOfWorker[worker]);
                            }
                        });
            }
            std::string wrong;
            for (int worker = 0; worker < Workers; ++worker)
            {
                wrong += wrongOfWorker[worker];
                if (serverOfWorker[worker] != serverOfWorker.front())
                    wrong += "worker " + std::to_string(worker) + " opened a directory of its own\n";
            }
            return wrong;
        });
    EXPECT_EQ(wrong, "");
}

TEST_F(LdifIndexFile, IndexCutShortOrStaleIsMadeAgain)
{
    EXPECT_EQ(WrongAnswersOfNewProcess(), "");
    const std::uint64_t whole = fs::file_size(m_index);
    fs::resize_file(m_index, whole / 2);
    EXPECT_EQ(WrongAnswersOfNewProcess(), "");
    EXPECT_EQ(fs::file_size(m_index), whole);

    // A new user at the end: the index of the old file does not know him.
    std::ofstream(m_file, std::ios::app)
        << "\ndn: CN=Neu,OU=IT,DC=firma,DC=local\nobjectClass: person\ncn: Neu\n"
           "mail: neu@firma.local\n";
    const std::string found = RunInChild(
        []
        {
            const std::shared_ptr<CDirectoryServer> server =
                CDirectoryServer::Open(CDirectorySettings::Load());
            return Found(
                server->Search("", ADS_SCOPE_SUBTREE, CLdapFilter::Parse("(mail=neu@firma.local)"), {}));
        });
    EXPECT_EQ(found, "CN=Neu,OU=IT,DC=firma,DC=local|");
    EXPECT_GT(fs::file_size(m_index), whole);
    EXPECT_EQ(WrongAnswersOfNewProcess(), "");
}
} // namespace
