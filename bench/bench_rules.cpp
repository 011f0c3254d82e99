// The engine reloads the rule file for every message. Measures that load (file to rule list), read
// whole and read for choosing, against a peer in the same run: reading the same file's bytes alone,
// so the ratios show what parsing and building the rules add to the file access. Then the store's
// per-message reload of a file that has not changed since the last load (CJobsStore::Refresh),
// against the same bare read: once while the file is fresh (its time stamps could still hide a
// change, so its bytes are compared) and once it has settled (its status alone tells).

#include "bench/ExampleRules.h"
#include "common/Jobs.h"
#include "common/JobsStore.h"
#include "common/VYRMemoryArchive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
// Runs the step repeatedly for a while and returns runs per second.
double RunsPerSecond(const std::function<void()>& step)
{
    using Clock = std::chrono::steady_clock;
    int runs = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    do
    {
        step();
        ++runs;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(500));
    return runs / std::chrono::duration<double>(elapsed).count();
}

void WriteRules(const std::string& path, int ruleCount)
{
    if (!WriteExampleRules(path, ruleCount))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Runs per second of reading the file's bytes alone: the peer of every figure.
double BareReadsPerSecond(const std::string& path, std::size_t& bytes)
{
    return RunsPerSecond(
        [&]
        {
            std::ifstream file(path, std::ios::binary);
            std::string content(std::filesystem::file_size(path), '\0');
            file.read(content.data(), static_cast<std::streamsize>(content.size()));
            bytes = static_cast<std::size_t>(file.gcount());
        });
}

// The file's bytes as the store reads them for choosing: shared by the rules read from them.
CJob::CFileBytes ReadShared(const std::string& path)
{
    const std::size_t size = std::filesystem::file_size(path);
    std::shared_ptr<char[]> data = std::make_shared_for_overwrite<char[]>(size);
    std::ifstream file(path, std::ios::binary);
    file.read(data.get(), static_cast<std::streamsize>(size));
    return {std::move(data), static_cast<std::size_t>(file.gcount())};
}

// The whole read (what the configuration interface and damaged files get) and the read for
// choosing (what the store gives the engine for every message of a pipe filter).
void Measure(const std::string& path, int ruleCount)
{
    WriteRules(path, ruleCount);
    std::size_t loadedRules = 0;
    const double whole = RunsPerSecond(
        [&]
        {
            CVYRMemoryArchive archive;
            archive.LoadFromFile(path);
            CJobs jobs;
            jobs.Read(archive);
            loadedRules = jobs.size();
        });
    std::size_t chosenRules = 0;
    const double choosing = RunsPerSecond(
        [&]
        {
            CJobs jobs;
            jobs.ReadRecordsForChoosing(ReadShared(path));
            chosenRules = jobs.size();
        });
    std::size_t bytes = 0;
    const double peer = BareReadsPerSecond(path, bytes);
    std::printf("%5d rules (%8zu bytes, %zu/%zu read)  whole %8.0f/s  for choosing %8.0f/s  file read %8.0f/s"
                "  ratios %.2f %.2f\n",
                ruleCount, bytes, loadedRules, chosenRules, whole, choosing, peer, peer / whole,
                peer / choosing);
}

// The store's reload of an unchanged file, bound to the module that holds the rule file's folder.
double RefreshesPerSecond(HMODULE module, std::size_t& rules)
{
    CJobsStore store;
    store.Refresh(module);
    return RunsPerSecond(
        [&]
        {
            CJobsStore::CLock lock = store.Lock();
            store.Refresh(module);
            rules = store.size();
        });
}

void MeasureUnchangedReload(HMODULE module, const std::string& path, int ruleCount, bool settled)
{
    if (settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    std::size_t rules = 0;
    const double ours = RefreshesPerSecond(module, rules);
    std::size_t bytes = 0;
    const double peer = BareReadsPerSecond(path, bytes);
    std::printf("%4d rules (%7zu bytes, %zu rules)  %-8s reload %9.0f/s  file read %9.0f/s  ratio %.2f\n",
                ruleCount, bytes, rules, settled ? "settled" : "fresh", ours, peer, peer / ours);
}
} // namespace

int main()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vyr-bench-rules";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "VYRDisclaimer.dat").string();
    std::printf("rule file load per message, read whole and read for choosing, against reading the file's\n"
                "bytes alone (ratios = how many times longer each load takes than the bare read)\n");
    for (int count : {1, 10, 200, 1000})
        Measure(path, count);
    std::filesystem::remove_all(folder);

    // The store finds its rule file beside its module: here this program.
    const HMODULE module = nullptr;
    CJobsStore probe;
    const std::string storePath = (probe.Init(module), probe.GetFilePath());
    if (std::filesystem::exists(storePath) ||
        std::filesystem::exists(std::filesystem::path(storePath).replace_filename("VYRDisclaimer.ini")))
    {
        std::fprintf(stderr, "%s or an old settings file exists already; not touching it\n",
                     storePath.c_str());
        return 1;
    }
    std::printf("\nper-message reload of an unchanged rule file (CJobsStore::Refresh), against the bare "
                "read\n");
    for (int count : {10, 1000})
    {
        WriteRules(storePath, count);
        MeasureUnchangedReload(module, storePath, count, false);
        MeasureUnchangedReload(module, storePath, count, true);
    }
    std::filesystem::remove(storePath);
    return 0;
}
