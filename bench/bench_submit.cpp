// The fixed cost of one `vyr-smtpsvc submit`, the pipe filter that a mail server starts for every
// message: a small message through the registered sink, the product's engine and the example
// rules on the LDIF directory, against `cat` of the same message, both started the same way
// (fork and exec, no shell) and taking turns in the same run. Prints the time per run (wall and
// CPU of the child) and the ratio.
//
//   bench_submit [runs (default 40)]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Cost
{
    double wall = 0;
    double cpu = 0;
};

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the program with the message on standard input and the output thrown away.
Cost RunOnce(const std::vector<std::string>& command, const fs::path& message)
{
    const double cpuBefore = ChildrenCpuSeconds();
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
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "bench_submit: %s failed\n", command[0].c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ChildrenCpuSeconds() - cpuBefore};
}

void Must(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "bench_submit: failed: %s\n", command.c_str());
        std::exit(1);
    }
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
    fs::copy(VYR_SOURCE_DIR "/examples/Templates", product / "Templates", fs::copy_options::recursive);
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
    Cost submitTotal, catTotal;
    for (int i = 0; i < runs; ++i)
    {
        const Cost catCost = RunOnce(cat, message);
        const Cost submitCost = RunOnce(submit, message);
        catTotal.wall += catCost.wall;
        catTotal.cpu += catCost.cpu;
        submitTotal.wall += submitCost.wall;
        submitTotal.cpu += submitCost.cpu;
    }
    std::printf("bench_submit: %d runs of a small message, example rules, LDIF directory\n", runs);
    std::printf("                   wall ms/run   CPU ms/run\n");
    std::printf("  cat              %10.2f   %10.2f\n", 1e3 * catTotal.wall / runs,
                1e3 * catTotal.cpu / runs);
    std::printf("  submit           %10.2f   %10.2f\n", 1e3 * submitTotal.wall / runs,
                1e3 * submitTotal.cpu / runs);
    std::printf("  submit / cat     %10.2f   %10.2f\n", submitTotal.wall / catTotal.wall,
                catTotal.cpu > 0 ? submitTotal.cpu / catTotal.cpu : 0.0);
    fs::remove_all(base, ignored);
    return 0;
}
