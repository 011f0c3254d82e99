// Throughput of the service's Pickup folder doing real disclaimer work (the product's engine, the
// CDO library, the example rules, templates and LDIF directory) against a durable copy of the
// same files in the same run: per file a claim (rename), read, write of a new file, fsync, rename
// into place and fsync of the folder, with as many threads. Printed as a ratio, for three sets of
// mail: the small sample mail, a mix of 200 messages of every kind of body users send (German
// text in UTF-8 and Latin-1, quoted-printable, HTML, alternatives, attachments) from 4 KB to
// 256 KB, and 20 messages with attachments of 1 MB and 10 MB. Each set runs several rounds on
// fresh files, the two sides going first in turn; the median ratio is printed with its spread,
// the machine's load, and the time the service takes on an empty Pickup folder, which is part of
// every run and much of one of a few messages. The context switches per message of both sides
// show how often a thread waited (a sync, a lock, a read) rather than worked, and the processor
// time per message how much work each side did.
//
// VYR_BENCH_PICKUP_WRAPPER, when set, goes before the service's command (a profiler, say).
// VYR_BENCH_PICKUP_LIBRARIES names a folder whose sink and engine libraries are measured instead of
// the built ones: two builds compared under the same load, one run after the other.
//
//   bench_pickup [small messages (default 5000)] [threads (default 8)] [rounds (default 3)]

#include "bench/BenchMail.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Must(bool ok, const std::string& what)
{
    if (!ok)
    {
        std::fprintf(stderr, "bench_pickup: failed: %s\n", what.c_str());
        std::exit(1);
    }
}

void MustRun(const std::string& command)
{
    Must(std::system(command.c_str()) == 0, command);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The sample mail, numbered so that every message is a message of its own.
std::vector<std::string> Samples()
{
    std::vector<std::string> samples;
    for (const auto& entry : fs::directory_iterator(fs::path(VYR_SOURCE_DIR) / "examples" / "mail"))
        samples.push_back(ReadFile(entry.path()));
    std::sort(samples.begin(), samples.end());
    Must(!samples.empty(), "no sample mail in examples/mail");
    return samples;
}

void WriteMessages(const fs::path& folder, int count)
{
    const std::vector<std::string> samples = Samples();
    for (int i = 0; i < count; ++i)
    {
        std::string text = samples[static_cast<std::size_t>(i) % samples.size()];
        const std::size_t id = text.find("Message-ID: <");
        if (id != std::string::npos)
            text.insert(id + 13, "bench-" + std::to_string(i) + "-");
        std::ofstream(folder / ("m" + std::to_string(i) + ".eml"), std::ios::binary) << text;
    }
}

// Every kind of body at each size in turn, from the directory's sender.
void WriteMixedMessages(const fs::path& folder, int count)
{
    const std::vector<CBenchMail::Kind>& kinds = CBenchMail::Kinds();
    constexpr std::size_t kSizes[] = {4 << 10, 16 << 10, 64 << 10, 256 << 10};
    for (int i = 0; i < count; ++i)
    {
        const std::size_t turn = static_cast<std::size_t>(i);
        std::string text = "X-Sender: max.muster@firma.local\r\nX-Receiver: kunde@example.com\r\n" +
                           kinds[turn % kinds.size()].make(kSizes[(turn / kinds.size()) % std::size(kSizes)]);
        const std::size_t id = text.find("Message-ID: <");
        if (id != std::string::npos)
            text.insert(id + 13, "bench-" + std::to_string(i) + "-");
        std::ofstream(folder / ("m" + std::to_string(i) + ".eml"), std::ios::binary) << text;
    }
}

// A short German text with an attachment of 1 MB, every fourth of 10 MB: whether large messages
// or the many small ones make the difference on the mixed set.
void WriteLargeMessages(const fs::path& folder, int count)
{
    const CBenchMail::Kind* attachment = CBenchMail::Find("attachment");
    Must(attachment != nullptr, "the attachment kind of mail");
    for (int i = 0; i < count; ++i)
    {
        std::string text = "X-Sender: max.muster@firma.local\r\nX-Receiver: kunde@example.com\r\n" +
                           attachment->make(i % 4 == 0 ? 10u << 20 : 1u << 20);
        const std::size_t id = text.find("Message-ID: <");
        if (id != std::string::npos)
            text.insert(id + 13, "bench-" + std::to_string(i) + "-");
        std::ofstream(folder / ("m" + std::to_string(i) + ".eml"), std::ios::binary) << text;
    }
}

// Files older than the service's settle time, as files that wait in a Pickup folder are.
void Age(const fs::path& folder)
{
    const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    for (const auto& entry : fs::directory_iterator(folder))
        utimensat(AT_FDCWD, entry.path().c_str(), old, 0);
}

bool DurableCopyOne(const fs::path& pickup, const fs::path& drop, const std::string& name, int dropFd)
{
    const fs::path claim = pickup / ".claimed" / name;
    if (rename((pickup / name).c_str(), claim.c_str()) != 0)
        return false;
    const std::string content = ReadFile(claim);
    const fs::path temporary = drop / (".tmp-" + name);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd < 0)
        return false;
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), (drop / name).c_str()) == 0;
    ok = ok && fsync(dropFd) == 0;
    return ok && unlink(claim.c_str()) == 0;
}

// The floor: every file of pickup moved durably to drop by the threads.
double DurableCopy(const fs::path& pickup, const fs::path& drop, int threads)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pickup))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    fs::create_directories(pickup / ".claimed");
    const int dropFd = open(drop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Must(dropFd >= 0, "open " + drop.string());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&]
            {
                for (std::size_t i = next++; i < names.size(); i = next++)
                    if (!DurableCopyOne(pickup, drop, names[i], dropFd))
                        failed = true;
            });
    for (std::thread& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(dropFd);
    Must(!failed, "the durable copy");
    return seconds;
}

rusage Usage(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage;
}

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double CpuSecondsBetween(const rusage& before, const rusage& after)
{
    return Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) -
           Seconds(before.ru_stime);
}

std::string ServiceCommand()
{
    const char* wrapper = std::getenv("VYR_BENCH_PICKUP_WRAPPER");
    return (wrapper != nullptr && *wrapper != 0 ? std::string(wrapper) + " " : std::string()) +
           VYR_SMTPSVC_PROGRAM;
}

double Seconds(const std::string& command)
{
    const Clock::time_point start = Clock::now();
    MustRun(command);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A product folder of its own with the built libraries, the example templates, rules and
// directory, and a platform root with the service installed and the sink registered.
void SetUpMachine(const fs::path& product, const fs::path& root)
{
    const fs::path built = VYR_PRODUCT_DIR;
    fs::create_directories(product);
    for (const char* library : {"VYRDisclaimerSMTPSink.so", "VYRDisclaimerProcessor.so", "VYRCdo.so"})
        Must(fs::exists(built / library), (built / library).string() + " is built");
    const char* other = std::getenv("VYR_BENCH_PICKUP_LIBRARIES");
    for (const char* library : {"VYRDisclaimerSMTPSink.so", "VYRDisclaimerProcessor.so", "VYRCdo.so"})
    {
        const fs::path instead = other != nullptr && *other != 0 ? fs::path(other) / library : fs::path();
        fs::copy_file(!instead.empty() && fs::exists(instead) ? instead : built / library, product / library);
    }
    fs::copy(built / "Directory", product / "Directory", fs::copy_options::recursive);
    fs::copy(fs::path(VYR_SOURCE_DIR) / "examples" / "Templates", product / "Templates",
             fs::copy_options::recursive);
    MustRun(std::string(VYR_EXAMPLE_RULES_PROGRAM) + " " + (product / "VYRDisclaimer.dat").string() + " " +
            product.string() + " >/dev/null");
    setenv("VYR_PLATFORM_ROOT", root.c_str(), 1);
    setenv("VYR_PRODUCT_DIR", product.c_str(), 1);
    const std::string service = VYR_SMTPSVC_PROGRAM;
    MustRun(service + " install --cdo " + (product / "VYRCdo.so").string() +
            " --local-domain firma.local >/dev/null 2>&1");
    MustRun(service + " regsvr " + (product / "VYRDisclaimerSMTPSink.so").string() + " >/dev/null");
    // A service runs long after its settings were written, when what it read from them may be
    // kept; until their file's time stamps are old enough to tell a change, every read is afresh.
    const fs::path hive = root / "registry" / "machine.reg";
    for (struct stat status{}; stat(hive.c_str(), &status) == 0 &&
                               std::time(nullptr) - std::max(status.st_mtime, status.st_ctime) <= 2;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The machine's load average over the last minute: other work on it slows both sides.
std::string LoadAverage()
{
    std::string load = ReadFile("/proc/loadavg");
    return load.substr(0, load.find(' '));
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The service's own start and end on an empty Pickup folder: what a run costs before any message.
double EmptyRunSeconds(const fs::path& root)
{
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run)
    {
        for (const auto& entry : fs::directory_iterator(root / "mailroot" / "Pickup"))
            Must(entry.path().filename().string()[0] == '.', "an empty Pickup folder");
        runs.push_back(Seconds(std::string(VYR_SMTPSVC_PROGRAM) + " pickup --threads 8 >/dev/null"));
    }
    return Median(runs);
}

// Seconds of the durable copy and of the service for one set of mail, each with folders of its
// own; the service's Drop is emptied first.
struct Round
{
    double floor = 0;
    double served = 0;
    // Voluntary and involuntary context switches of each side.
    long floorWaits = 0, floorPreempted = 0;
    long servedWaits = 0, servedPreempted = 0;
    // Processor time (user and system) of each side.
    double floorCpu = 0, servedCpu = 0;
    std::uintmax_t bytesIn = 0;
    std::uintmax_t bytesOut = 0;
};

Round MeasureRound(const std::string& key, const std::function<void(const fs::path&, int)>& write,
                   int messages, int threads, const fs::path& base, const fs::path& root, bool floorFirst)
{
    const fs::path floorPickup = base / (key + "-floor-pickup"), floorDrop = base / (key + "-floor-drop"),
                   pickup = root / "mailroot" / "Pickup", drop = root / "mailroot" / "Drop";
    std::error_code ignored;
    fs::remove_all(floorPickup, ignored);
    fs::remove_all(floorDrop, ignored);
    for (const fs::path& folder : {floorPickup, floorDrop, pickup})
        fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(drop, ignored))
        if (entry.is_regular_file())
            fs::remove(entry.path(), ignored);
    write(floorPickup, messages);
    write(pickup, messages);
    Age(pickup);
    MustRun("sync");

    Round round;
    const std::function<void()> runFloor = [&]
    {
        const rusage before = Usage(RUSAGE_SELF);
        round.floor = DurableCopy(floorPickup, floorDrop, threads);
        const rusage after = Usage(RUSAGE_SELF);
        round.floorWaits = after.ru_nvcsw - before.ru_nvcsw;
        round.floorPreempted = after.ru_nivcsw - before.ru_nivcsw;
        round.floorCpu = CpuSecondsBetween(before, after);
    };
    const std::function<void()> runService = [&]
    {
        const rusage before = Usage(RUSAGE_CHILDREN);
        round.served =
            Seconds(ServiceCommand() + " pickup --threads " + std::to_string(threads) + " >/dev/null");
        const rusage after = Usage(RUSAGE_CHILDREN);
        round.servedWaits = after.ru_nvcsw - before.ru_nvcsw;
        round.servedPreempted = after.ru_nivcsw - before.ru_nivcsw;
        round.servedCpu = CpuSecondsBetween(before, after);
    };
    // Each goes first in turn: neither always finds the disk busy with the other's writes.
    (floorFirst ? runFloor : runService)();
    MustRun("sync");
    (floorFirst ? runService : runFloor)();

    std::uintmax_t delivered = 0;
    for (const auto& entry : fs::directory_iterator(drop))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
        {
            ++delivered;
            round.bytesOut += entry.file_size();
        }
    for (const auto& entry : fs::directory_iterator(floorDrop))
        round.bytesIn += entry.file_size();
    Must(delivered == static_cast<std::uintmax_t>(messages), "every message delivered");
    return round;
}

// One set of mail through the durable copy and through the service, rounds times, each round
// with fresh files: the median, and the spread of the ratio over the rounds.
void MeasureSet(const char* title, const std::function<void(const fs::path&, int)>& write, int messages,
                int threads, int rounds, const fs::path& base, const fs::path& root)
{
    const std::string key = std::string(title).substr(0, std::string(title).find(':'));
    const std::string loadBefore = LoadAverage();
    std::vector<double> floors, served, ratios, floorWaits, servedWaits, floorPreempted, servedPreempted,
        floorCpu, servedCpu;
    Round last;
    for (int round = 0; round < rounds; ++round)
    {
        last = MeasureRound(key, write, messages, threads, base, root, round % 2 == 0);
        floors.push_back(last.floor);
        served.push_back(last.served);
        ratios.push_back(last.floor / last.served);
        floorWaits.push_back(static_cast<double>(last.floorWaits) / messages);
        servedWaits.push_back(static_cast<double>(last.servedWaits) / messages);
        floorPreempted.push_back(static_cast<double>(last.floorPreempted) / messages);
        servedPreempted.push_back(static_cast<double>(last.servedPreempted) / messages);
        floorCpu.push_back(1000 * last.floorCpu / messages);
        servedCpu.push_back(1000 * last.servedCpu / messages);
    }
    const double empty = EmptyRunSeconds(root);

    std::printf("bench_pickup: %d messages (%s, example rules), %d threads, %d rounds, load %s -> %s\n",
                messages, title, threads, rounds, loadBefore.c_str(), LoadAverage().c_str());
    std::printf("  durable copy  %10.0f messages/s (median)\n", messages / Median(floors));
    std::printf("  pickup        %10.0f messages/s (median)\n", messages / Median(served));
    std::printf("  pickup / durable copy  %6.3f median, %6.3f to %6.3f\n", Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  context switches per message (median): durable copy %.2f waits, %.2f preempted; "
                "pickup %.2f waits, %.2f preempted\n",
                Median(floorWaits), Median(floorPreempted), Median(servedWaits), Median(servedPreempted));
    std::printf("  processor time per message (median): durable copy %.3f ms, pickup %.3f ms\n",
                Median(floorCpu), Median(servedCpu));
    // The service's start is part of its time; on a few messages it is much of it.
    std::printf("  pickup on an empty Pickup folder  %6.3f s, %4.1f%% of the median run\n", empty,
                100.0 * empty / Median(served));
    std::printf("  bytes delivered / bytes sent  %6.3f\n",
                static_cast<double>(last.bytesOut) / static_cast<double>(last.bytesIn));
}
} // namespace

int main(int argc, char** argv)
{
    const int messages = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (messages <= 0 || threads <= 0 || rounds <= 0)
    {
        std::fprintf(stderr, "usage: bench_pickup [small messages] [threads] [rounds]\n");
        return 2;
    }
    char pattern[] = "/tmp/vyr-bench-pickup-XXXXXX";
    Must(mkdtemp(pattern) != nullptr, "mkdtemp");
    const fs::path base = pattern, root = base / "root";
    SetUpMachine(base / "product", root);
    MeasureSet("small: the sample mail", WriteMessages, messages, threads, rounds, base, root);
    MeasureSet("mixed: every kind of body, 4 KB to 256 KB", WriteMixedMessages, 200, threads, rounds, base,
               root);
    MeasureSet("large: short German text, attachment of 1 MB or 10 MB", WriteLargeMessages, 20, threads,
               rounds, base, root);

    std::error_code ignored;
    fs::remove_all(base, ignored);
    return 0;
}
