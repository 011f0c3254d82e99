// The directory's part of every message, measured in the same run against its peers:
//  - the size of an LDIF directory: 16, 1,000 and 20,000 users, each with a manager and two
//    delegates, the sender the file's last; the lookup and whole messages through the engine
//    library, each as a multiple of its cost at 16 users;
//  - a real slapd (over TCP on loopback and over its local socket) against the LDIF backend
//    holding the same data: the lookup and whole messages, as a multiple of the LDIF figures;
//    beside them the floor of any LDAP lookup: the lookup's two searches made with libldap alone
//    on an open connection, and the whole message that this floor would allow.
//
// Usage: bench_directory (the engine and CDO libraries of the build are found as the tests find
// them: VYR_PRODUCT_DIR names the product folder).
//        bench_directory --lookups N LDIF SENDER: only N lookups of the sender in the LDIF file,
// for an instruction count of one lookup (valgrind --tool=callgrind
// --toggle-collect='CSenderDirectoryData::LookupSenderInDirectory*' and divide by N).

#include "bench/LdifUsers.h"
#include "common/PlaceholderAttributeMap.h"
#include "common/SenderDirectoryData.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"
#include "tests/directory/SlapdServer.h"
#include "tests/engine/EngineFixture.h"

#include <ldap.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::string TestData = VYR_SOURCE_DIR "/tests/data";
const std::string Schema = TestData + "/directory/directory.schema";

void UseDirectory(const std::string& url, bool anonymous)
{
    CRegistryKey key;
    key.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
    key.DeleteTree("");
    key.SetString("Url", url);
    key.SetString("SchemaFile", Schema);
    if (anonymous)
        key.SetString("BindMethod", "anonymous");
    // A server's settings have long been written when mail flows; the registry reads a hive that
    // changed within the last seconds afresh every time, so give it the age it has in service.
    std::this_thread::sleep_for(std::chrono::seconds(3));
}

// The processor time of the calling thread: on a loaded machine the waits for a processor swamp
// the wall time, while the work done stays what it is.
double ThreadCpuMicroseconds()
{
    struct timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

struct PerRun
{
    double wall = 0; // microseconds
    double cpu = 0;  // microseconds of this thread's processor time
};

// Runs the step repeatedly in several rounds; returns the figures per run of the fastest round,
// as the machine's other load only ever adds time.
PerRun MicrosecondsPerRun(const std::function<void()>& step)
{
    using Clock = std::chrono::steady_clock;
    for (int warm = 0; warm < 20; ++warm)
        step();
    PerRun best;
    for (int round = 0; round < 5; ++round)
    {
        int runs = 0;
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuMicroseconds();
        auto elapsed = Clock::duration::zero();
        do
        {
            step();
            ++runs;
            elapsed = Clock::now() - start;
        } while (elapsed < std::chrono::milliseconds(400));
        const double wall = std::chrono::duration<double, std::micro>(elapsed).count() / runs;
        const double cpu = (ThreadCpuMicroseconds() - cpuStart) / runs;
        best.wall = round == 0 ? wall : std::min(best.wall, wall);
        best.cpu = round == 0 ? cpu : std::min(best.cpu, cpu);
    }
    return best;
}

void Lookup(const std::string& sender)
{
    CSenderDirectoryData data;
    if (data.LookupSenderInDirectory("(&(objectCategory=person)(mail=" + sender + "))") != 1)
        throw std::runtime_error("lookup failed: " + data.GetErrorText());
    std::string manager;
    data.GetValue("%%VORGESETZTER%%", manager);
    if (manager.empty())
        throw std::runtime_error("the lookup of " + sender + " found no manager");
}

// Whole messages through the engine library on the test fixture's product folder: one rule for
// every sender whose text template names the sender, the manager and the delegates.
class CWholeMessages : public EngineTest
{
public:
    void Prepare()
    {
        SetUp();
        if (!HaveCdo())
            throw std::runtime_error("no CDO library at " + CdoLibraryPath());
        // The engine loads the LDAP module from its own folder when the settings name a server.
        std::filesystem::copy_file(std::string(std::getenv("VYR_PRODUCT_DIR")) + "/VYRLdap.so",
                                   ProductFolder() / "VYRLdap.so");
        WriteFile(TemplatePath("bottom.txt"),
                  "-- \r\n%%VORNAME%% %%NACHNAME%%\r\n%%POSITION%%\r\n"
                  "Vorgesetzt: %%VORGESETZTER%%\r\nVertreten: %%STELLVERTRETER%%\r\n");
        CRefCountPtr<CJob> rule = NewRule("Alle");
        rule->SetUseTextDisclaimer(1);
        rule->SetTextTemplate(TemplatePath("bottom.txt"));
        WriteRules({rule});
    }

    PerRun MicrosecondsPerMessage(const std::string& sender)
    {
        const std::string content = "From: <" + sender +
                                    ">\r\nTo: kunde@example.com\r\nSubject: Angebot\r\n"
                                    "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
                                    "Sehr geehrte Damen und Herren, anbei das Angebot.\r\n";
        return MicrosecondsPerRun(
            [&]
            {
                CMailMessage* message = CCategorizer(std::vector<std::string>{})
                                            .Categorize(content, sender, {"kunde@example.com"});
                ISMTPSinkProcessor* processor = NewProcessor();
                processor->ProcessMessage(&Log(), 0, 0, message, 0);
                processor->Release();
                if (message->GetContent().find("Vorgesetzt: Benutzer") == std::string::npos &&
                    message->GetContent().find("Vorgesetzt: Anna") == std::string::npos)
                    throw std::runtime_error("a message of " + sender + " got no manager");
                message->Release();
            });
    }

    void Finish() { TearDown(); }
    // A folder of the fixture's own, beside the product folder.
    std::string Folder() const { return ProductFolder().parent_path().string(); }

private:
    void TestBody() override {}
};

struct Costs
{
    PerRun lookup;
    PerRun message;
};

Costs Measure(CWholeMessages& messages, const std::string& url, bool anonymous, const std::string& sender)
{
    UseDirectory(url, anonymous);
    Costs costs;
    costs.lookup = MicrosecondsPerRun([&] { Lookup(sender); });
    costs.message = messages.MicrosecondsPerMessage(sender);
    return costs;
}

// Wall time counts for a server (waiting for its answers is the point), processor time for the
// file (its work is); both are printed, the first as the row's measure.
void PrintRow(const char* name, const Costs& costs, const Costs& floor, const char* against, bool wall)
{
    const auto pick = [wall](const PerRun& run, bool first) { return wall == first ? run.wall : run.cpu; };
    for (const bool first : {true, false})
        std::printf("  %-22s %-5s lookup %8.1f us %6.2f x   whole message %8.1f us %6.2f x %s\n",
                    first ? name : "", wall == first ? "wall" : "cpu", pick(costs.lookup, first),
                    pick(costs.lookup, first) / pick(floor.lookup, first), pick(costs.message, first),
                    pick(costs.message, first) / pick(floor.message, first), against);
}

void CompareSizes(CWholeMessages& messages, const std::string& folder)
{
    std::printf("LDIF directory by its size, processor time (the sender is the file's last user; aim: "
                "20,000 users at most 1.5 x the cost at 16):\n");
    Costs floor;
    for (const int users : {16, 1000, 20000})
    {
        const std::string path = folder + "/users-" + std::to_string(users) + ".ldif";
        WriteLdifUsers(path, users);
        const Costs costs = Measure(messages, "ldif://" + path, false, LdifUserMail(users - 1));
        if (users == 16)
            floor = costs;
        const std::string name = std::to_string(users) + " users";
        PrintRow(name.c_str(), costs, floor, "16 users", false);
    }
}

// The two searches of a sender's lookup as the LDAP client sends them (the sender with the
// placeholders' attributes, then the display names of the manager and the delegates in one OR),
// with nothing of the client around them: what the server and the network cost.
class CRawSearches
{
public:
    explicit CRawSearches(const std::string& url)
    {
        LDAP* ld = nullptr;
        if (ldap_initialize(&ld, url.c_str()) != LDAP_SUCCESS)
            throw std::runtime_error("cannot use " + url);
        m_ld.reset(ld);
        const int version = LDAP_VERSION3;
        ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
        struct berval none = {0, nullptr};
        if (ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr) != LDAP_SUCCESS)
            throw std::runtime_error("cannot bind to " + url);
        std::set<std::string> unique;
        for (const auto& [placeholder, attribute] : GetPlaceholderAttributeMap())
            unique.insert(attribute);
        m_senderAttributes.assign(unique.begin(), unique.end());
    }

    void Run()
    {
        Search("(&(objectCategory=CN=Person,CN=Schema,CN=Configuration,DC=firma,DC=local)"
               "(mail=max.muster@firma.local))",
               m_senderAttributes, 1);
        Search("(|(entryDN=CN=Schr\\c3\\b6der\\5c, Anna,OU=Vertrieb,DC=firma,DC=local)"
               "(entryDN=CN=Team/Innendienst,OU=IT,DC=firma,DC=local)"
               "(entryDN=CN=Ohne Anzeige,OU=IT,DC=firma,DC=local))",
               {"distinguishedName", "displayName"}, 3);
    }

private:
    struct Unbinder
    {
        void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
    };

    void Search(const char* filter, const std::vector<std::string>& attributes, int expected)
    {
        std::vector<char*> names;
        for (const std::string& attribute : attributes)
            names.push_back(const_cast<char*>(attribute.c_str()));
        names.push_back(nullptr);
        struct timeval limit = {20, 0};
        LDAPMessage* result = nullptr;
        const int searched =
            ldap_search_ext_s(m_ld.get(), "DC=firma,DC=local", LDAP_SCOPE_SUBTREE, filter, names.data(), 0,
                              nullptr, nullptr, &limit, LDAP_NO_LIMIT, &result);
        const int found = searched == LDAP_SUCCESS ? ldap_count_entries(m_ld.get(), result) : -1;
        ldap_msgfree(result);
        if (found != expected)
            throw std::runtime_error(std::string("the raw search ") + filter + " found " +
                                     std::to_string(found));
    }

    std::unique_ptr<LDAP, Unbinder> m_ld;
    std::vector<std::string> m_senderAttributes;
};

void PrintFloor(const std::string& url, const Costs& ldif)
{
    CRawSearches searches(url);
    const PerRun raw = MicrosecondsPerRun([&] { searches.Run(); });
    const double message = ldif.message.wall - ldif.lookup.wall + raw.wall;
    std::printf("  %-22s wall  lookup %8.1f us %6.2f x   whole message %8.1f us %6.2f x LDIF "
                "(at best: LDIF's message with these in place of its lookup)\n",
                "two raw searches", raw.wall, raw.wall / ldif.lookup.wall, message,
                message / ldif.message.wall);
}

void CompareServers(CWholeMessages& messages)
{
    std::printf("slapd against the LDIF file with the same data, wall time (a sender with a manager and "
                "two delegates; aim: whole messages at most 1.3 x LDIF):\n");
    const CSlapdServer server;
    const std::string sender = "max.muster@firma.local";
    const Costs ldif = Measure(messages, "ldif://" + TestData + "/directory/senders.ldif", false, sender);
    PrintRow("LDIF file", ldif, ldif, "LDIF", true);
    PrintRow("slapd over loopback", Measure(messages, server.Url(), true, sender), ldif, "LDIF", true);
    PrintFloor(server.Url(), ldif);
    PrintRow("slapd over ldapi", Measure(messages, server.LdapiUrl(), true, sender), ldif, "LDIF", true);
}
} // namespace

int LookupsOnly(int count, const std::string& ldifPath, const std::string& sender)
{
    try
    {
        UseDirectory("ldif://" + ldifPath, false);
        for (int i = 0; i < count; ++i)
            Lookup(sender);
        std::printf("%d lookups of %s in %s\n", count, sender.c_str(), ldifPath.c_str());
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "bench_directory: %s\n", error.what());
        return 1;
    }
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--lookups")
        return LookupsOnly(std::atoi(argv[2]), argv[3], argv[4]);
    setenv("VYR_TEST_DATA", TestData.c_str(), 1);
    if (std::getenv("VYR_PRODUCT_DIR") == nullptr)
        setenv("VYR_PRODUCT_DIR", VYR_PRODUCT_DIR, 1);
    // Wall times mean little on a machine that has more work than processors.
    std::ifstream loadAverage("/proc/loadavg");
    std::string load;
    loadAverage >> load;
    std::printf("load average %s on %u processors\n", load.c_str(), std::thread::hardware_concurrency());
    int status = 0;
    CWholeMessages messages;
    try
    {
        messages.Prepare();
        CompareSizes(messages, messages.Folder());
        CompareServers(messages);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "bench_directory: %s\n", error.what());
        status = 1;
    }
    messages.Finish();
    return status;
}
