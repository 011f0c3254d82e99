// The sender lookup, the directory's part of every message: one sender with a manager and two
// delegates, looked up against a real slapd (over TCP on loopback and over its local socket) and
// against the LDIF backend holding the same data, in the same run. The LDIF backend is the
// peer: its ratio shows what the network, the server and the layer's own work add to it.

#include "common/SenderDirectoryData.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"
#include "tests/directory/SlapdServer.h"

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
}

// Runs the step repeatedly for a while; returns microseconds per run.
double MicrosecondsPerRun(const std::function<void()>& step)
{
    using Clock = std::chrono::steady_clock;
    for (int warm = 0; warm < 20; ++warm)
        step();
    int runs = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    do
    {
        step();
        ++runs;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::seconds(2));
    return std::chrono::duration<double, std::micro>(elapsed).count() / runs;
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
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "bench_directory: %s\n", error.what());
        status = 1;
    }
    std::filesystem::remove_all(root);
    return status;
}
