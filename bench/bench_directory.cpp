// The sender lookup, the directory's part of every message: one sender with a manager and two
// delegates, looked up against a real slapd (over TCP on loopback and over its local socket) and
// against the LDIF backend holding the same data, in the same run. The LDIF backend is the
// peer: its ratio shows what the network, the server and the layer's own work add to it.

#include "common/SenderDirectoryData.h"
#include "platform/adsi/DirectoryServer.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"
#include "tests/directory/SlapdServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace
{
const std::string TestData = VYR_SOURCE_DIR "/tests/data";

void UseDirectory(const std::string& url, bool anonymous)
{
    CRegistryKey key;
    key.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
    key.DeleteTree("");
    key.SetString("Url", url);
    key.SetString("SchemaFile", TestData + "/directory/directory.schema");
    if (anonymous)
        key.SetString("BindMethod", "anonymous");
    // One bound object serves every run of a measurement: its time limit must outlast them all.
    key.SetDword("TimeoutSeconds", 600);
}

// Runs the step repeatedly in several rounds; returns microseconds per run of the fastest round,
// as the machine's other load only ever adds time.
double MicrosecondsPerRun(const std::function<void()>& step)
{
    using Clock = std::chrono::steady_clock;
    for (int warm = 0; warm < 20; ++warm)
        step();
    double best = 0;
    for (int round = 0; round < 5; ++round)
    {
        int runs = 0;
        const auto start = Clock::now();
        auto elapsed = Clock::duration::zero();
        do
        {
            step();
            ++runs;
            elapsed = Clock::now() - start;
        } while (elapsed < std::chrono::milliseconds(400));
        const double perRun = std::chrono::duration<double, std::micro>(elapsed).count() / runs;
        best = round == 0 ? perRun : std::min(best, perRun);
    }
    return best;
}

double MeasureLookup(const std::string& url, bool anonymous)
{
    UseDirectory(url, anonymous);
    return MicrosecondsPerRun(
        []
        {
            CSenderDirectoryData data;
            if (data.LookupSenderInDirectory("(&(objectCategory=person)(mail=max.muster@firma.local))") != 1)
                throw std::runtime_error("lookup failed: " + data.GetErrorText());
            std::string manager;
            data.GetValue("%%VORGESETZTER%%", manager);
            if (manager.empty())
                throw std::runtime_error("lookup found no manager");
        });
}
} // namespace

int main()
{
    setenv("VYR_TEST_DATA", TestData.c_str(), 1);
    std::string root = (std::filesystem::temp_directory_path() / "vyr-bench-directory-XXXXXX").string();
    if (!mkdtemp(root.data()))
        return 1;
    setenv("VYR_PLATFORM_ROOT", root.c_str(), 1);
    int status = 0;
    try
    {
        CSlapdServer server;
        const double ldif = MeasureLookup("ldif://" + TestData + "/directory/senders.ldif", false);
        const double tcp = MeasureLookup(server.Url(), true);
        const double local = MeasureLookup(server.LdapiUrl(), true);
        std::printf("sender lookup (manager and two delegates), one thread:\n");
        std::printf("  LDIF file             %8.1f us   1.0 x\n", ldif);
        std::printf("  slapd over loopback   %8.1f us %5.1f x LDIF\n", tcp, tcp / ldif);
        std::printf("  slapd over ldapi      %8.1f us %5.1f x LDIF\n", local, local / ldif);

        // The two costs a bind used to carry, each against what it costs now.
        UseDirectory(server.Url(), true);
        const double load = MicrosecondsPerRun([] { CDirectorySettings::Load(); });
        const double current = MicrosecondsPerRun([] { CDirectorySettings::Current(); });
        std::printf("directory settings for one bind:\n");
        std::printf("  read from the registry %7.2f us\n", load);
        std::printf("  unchanged, kept        %7.2f us  (%.0f x faster)\n", current, load / current);

        const std::shared_ptr<CDirectoryServer> directory =
            CDirectoryServer::Open(CDirectorySettings::Current());
        const std::string manager = "CN=Schr\xC3\xB6"
                                    "der\\, Anna,OU=Vertrieb,DC=firma,DC=local";
        const std::string sender = "CN=Muster\\, Max,OU=Vertrieb,DC=firma,DC=local";
        const double wholeSender = MicrosecondsPerRun([&] { directory->ReadEntry(sender, {}); });
        const double nameOfSender =
            MicrosecondsPerRun([&] { directory->ReadEntry(sender, {"displayName"}); });
        const double wholeManager = MicrosecondsPerRun([&] { directory->ReadEntry(manager, {}); });
        const double nameOfManager =
            MicrosecondsPerRun([&] { directory->ReadEntry(manager, {"displayName"}); });
        std::printf("display name of an entry over loopback (whole entry -> displayName only):\n");
        std::printf("  sender, 45 attributes  %7.1f us -> %7.1f us\n", wholeSender, nameOfSender);
        std::printf("  manager, 9 attributes  %7.1f us -> %7.1f us\n", wholeManager, nameOfManager);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "bench_directory: %s\n", error.what());
        status = 1;
    }
    std::filesystem::remove_all(root);
    return status;
}
