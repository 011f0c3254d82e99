// The fixed cost of one `vyr-smtpsvc submit`, the pipe filter that a mail server starts for every
// message: a small message through the registered sink, the product's engine and the example
// rules on the LDIF directory, against `cat` of the same message, both started the same way
// (fork and exec, no shell) and taking turns in the same run. Prints the wall time per run as
// the median with its quartiles (a shared machine stalls single runs: the median is the figure,
// the quartiles show how far the runs spread), the CPU time and the page faults of the child as
// means (the faults do not depend on the machine's load: on a virtual machine each costs several
// microseconds), and the ratios of these; beside them the floor of any such process, loading the CDO library
// (GMime and the libraries it needs) and nothing else. Then the same submit with the sender in an LDIF
// directory of 16 users and of 20,000 users (the sender the file's last), the larger as a multiple of the
// smaller: a pipe filter reads the directory anew in every process. Likewise a rule file of 10 and of 1,000
// rules that do not name the sender, so that every rule is considered.
//
//   bench_submit [runs (default 40)]

#include "bench/ExampleRules.h"
#include "bench/LdifUsers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Cost
{
    double wall = 0;
    double cpu = 0;
    long faults = 0;
};

// The runs of one command: the wall time of each, the CPU time and page faults of all.
struct Runs
{
    std::vector<double> walls;
    double cpu = 0;
    long faults = 0;

    void Add(const Cost& cost)
    {
        walls.push_back(cost.wall);
        cpu += cost.cpu;
        faults += cost.faults;
    }
    // The wall time below which the given share of the runs lie.
    double Quantile(double share) const
    {
        std::vector<double> sorted = walls;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5)];
    }
    double Median() const { return Quantile(0.5); }
    double MeanCpu() const { return cpu / static_cast<double>(walls.size()); }
    double MeanFaults() const { return static_cast<double>(faults) / static_cast<double>(walls.size()); }
};

double CpuSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the program with the message on standard input and the output thrown away.
Cost RunOnce(const std::vector<std::string>& command, const fs::path& message)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        const int in = open(message.c_str(), O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execv(arguments[0], arguments.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "bench_submit: %s failed\n", command[0].c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            CpuSeconds(usage), usage.ru_minflt + usage.ru_majflt};
}

void Must(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "bench_submit: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Both commands, taking turns: the runs of each.
std::pair<Runs, Runs> TakeTurns(const std::vector<std::string>& first, const std::vector<std::string>& second,
                                const fs::path& message, int runs)
{
    Runs firstRuns, secondRuns;
    for (int i = 0; i < runs; ++i)
    {
        secondRuns.Add(RunOnce(second, message));
        firstRuns.Add(RunOnce(first, message));
    }
    return {firstRuns, secondRuns};
}

void PrintHeading()
{
    std::printf("                   wall ms/run: median (quartiles)   CPU ms/run   faults/run\n");
}

void PrintRow(const char* name, const Runs& runs)
{
    std::printf("  %-16s %10.2f (%6.2f - %6.2f)   %10.2f   %10.1f\n", name, 1e3 * runs.Median(),
                1e3 * runs.Quantile(0.25), 1e3 * runs.Quantile(0.75), 1e3 * runs.MeanCpu(),
                runs.MeanFaults());
}

void PrintRatio(const char* name, const Runs& top, const Runs& bottom)
{
    std::printf("  %-16s %10.2f                       %10.2f   %10.2f\n", name,
                top.Median() / bottom.Median(), bottom.cpu > 0 ? top.cpu / bottom.cpu : 0.0,
                bottom.faults > 0 ? static_cast<double>(top.faults) / static_cast<double>(bottom.faults)
                                  : 0.0);
}

// A directory of the size with its schema, named in the registry; the submit of a message from
// its last user.
std::vector<std::string> UseDirectoryOf(const std::string& service, const fs::path& base, int users,
                                        const fs::path& message)
{
    const fs::path ldif = base / ("users-" + std::to_string(users) + ".ldif");
    WriteLdifUsers(ldif.string(), users);
    fs::copy_file(fs::path(VYR_PRODUCT_DIR) / "Directory" / "directory.schema",
                  fs::path(ldif).replace_extension(".schema"));
    Must(service + " config set Directory/Url ldif://" + ldif.string() + " >/dev/null");
    const std::string sender = LdifUserMail(users - 1);
    std::ofstream(message, std::ios::binary)
        << "From: <" << sender << ">\r\nTo: kunde@example.com\r\nSubject: Angebot\r\n"
        << "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHallo,\r\n\r\nanbei das "
           "Angebot.\r\n";
    return {service, "submit", "--from", sender, "--to", "kunde@example.com"};
}

// One measure for each size in turn, each against cat in the same phase; the sizes are compared
// by those ratios, the first size being the base.
void MeasureSizes(const char* title, const char* unit, std::initializer_list<int> sizes,
                  const std::function<std::pair<std::vector<std::string>, fs::path>(int)>& use, int runs)
{
    const std::vector<std::string> cat = {"/bin/cat"};
    std::printf("\n%s:\n", title);
    std::printf(
        "                   wall ms/run   CPU ms/run   wall / cat   CPU / cat   (medians; CPU means)\n");
    double baseWall = 0, baseCpu = 0;
    for (const int size : sizes)
    {
        const auto [submit, message] = use(size);
        RunOnce(submit, message); // the first process may leave what the next ones use
        const auto [submitRuns, catRuns] = TakeTurns(submit, cat, message, runs);
        const double wall = submitRuns.Median() / catRuns.Median();
        const double cpu = catRuns.cpu > 0 ? submitRuns.cpu / catRuns.cpu : 0.0;
        const std::string name = std::to_string(size) + " " + unit;
        std::printf("  %-16s %10.2f   %10.2f   %10.2f   %9.2f\n", name.c_str(), 1e3 * submitRuns.Median(),
                    1e3 * submitRuns.MeanCpu(), wall, cpu);
        if (baseWall == 0)
        {
            baseWall = wall;
            baseCpu = cpu;
            continue;
        }
        const std::string ratio = std::to_string(size) + " / " + std::to_string(*sizes.begin());
        std::printf("  %-16s %10.2f   %10.2f\n", ratio.c_str(), wall / baseWall,
                    baseCpu > 0 ? cpu / baseCpu : 0.0);
    }
}

void MeasureRuleCounts(const std::vector<std::string>& submit, const fs::path& product,
                       const fs::path& message, int runs)
{
    MeasureSizes(
        "rule files by their size (1,000 rules at most 1.5 x the cost of 10)", "rules", {10, 1000},
        [&](int rules)
        {
            if (!WriteExampleRules((product / "VYRDisclaimer.dat").string(), rules))
            {
                std::fprintf(stderr, "bench_submit: cannot write the rule file\n");
                std::exit(1);
            }
            // A rule file changes rarely: messages meet one whose time stamps lie well back, for
            // which a copy may be kept (one younger than the file system's time stamp
            // resolution could still change unseen).
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            return std::make_pair(submit, message);
        },
        runs);
    // The example rules again, for what follows.
    Must(std::string(VYR_MAKE_EXAMPLE_RULES) + " " + (product / "VYRDisclaimer.dat").string() + " " +
         product.string() + " >/dev/null");
}

// The registry names one directory at a time, so each size has a phase of its own.
void MeasureDirectorySizes(const std::string& service, const fs::path& base, int runs)
{
    MeasureSizes(
        "the sender in an LDIF directory, by its size (20,000 users at most 1.5 x the cost at 16)", "users",
        {16, 20000},
        [&](int users)
        {
            const fs::path message = base / ("directory-" + std::to_string(users) + ".eml");
            return std::make_pair(UseDirectoryOf(service, base, users, message), message);
        },
        runs);
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 40;
    if (runs <= 0)
    {
        std::fprintf(stderr, "usage: bench_submit [runs]\n");
        return 64;
    }
    char pattern[] = "/tmp/vyr-bench-submit-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path base = pattern, product = base / "product", root = base / "root";
    fs::copy(VYR_PRODUCT_DIR, product, fs::copy_options::recursive);
    // The shipped templates, also over those a run of the main job left in the product folder.
    fs::copy(VYR_SOURCE_DIR "/examples/Templates", product / "Templates",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::error_code ignored;
    fs::remove(product / "VYRDisclaimer.log", ignored);
    fs::remove_all(product / "LogArchive", ignored);
    setenv("VYR_PLATFORM_ROOT", root.c_str(), 1);
    setenv("VYR_PRODUCT_DIR", product.c_str(), 1);
    const std::string service = VYR_SMTPSVC_PROGRAM;
    Must(service + " install --local-domain firma.local >/dev/null 2>&1");
    Must(service + " regsvr " + (product / "VYRDisclaimerSMTPSink.so").string() + " >/dev/null");
    Must(std::string(VYR_MAKE_EXAMPLE_RULES) + " " + (product / "VYRDisclaimer.dat").string() + " " +
         product.string() + " >/dev/null");

    const fs::path message = base / "message.eml";
    std::ofstream(message, std::ios::binary)
        << "From: Max Muster <max.muster@firma.local>\r\nTo: kunde@example.com\r\nSubject: Angebot\r\n"
           "Message-ID: <bench-submit@firma.local>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n\r\nHallo,\r\n\r\nanbei das "
           "Angebot.\r\n\r\nMax\r\n";
    const std::vector<std::string> submit = {service, "submit",           "--from", "max.muster@firma.local",
                                             "--to",  "kunde@example.com"};
    const std::vector<std::string> cat = {"/bin/cat"};

    RunOnce(submit, message); // the first run fills the page cache for both
    const auto [submitRuns, catRuns] = TakeTurns(submit, cat, message, runs);
    std::printf("bench_submit: %d runs of a small message, example rules, LDIF directory\n", runs);
    PrintHeading();
    PrintRow("cat", catRuns);
    PrintRow("submit", submitRuns);
    PrintRatio("submit / cat", submitRuns, catRuns);
    const std::vector<std::string> loadCdo = {VYR_LOAD_LIBRARY_PROGRAM, (product / "VYRCdo.so").string()};
    const auto [loadRuns, catAgain] = TakeTurns(loadCdo, cat, message, runs);
    PrintRow("load CDO alone", loadRuns);
    PrintRatio("load CDO / cat", loadRuns, catAgain);
    PrintRatio("submit / floor", submitRuns, loadRuns);

    MeasureRuleCounts(submit, product, message, runs);
    MeasureDirectorySizes(service, base, runs);
    fs::remove_all(base, ignored);
    return 0;
}
