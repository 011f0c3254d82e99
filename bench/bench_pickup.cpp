// Throughput of the service's Pickup folder: small messages through vyr-smtpsvc pickup (claim,
// the registered sink and its engine, the result flushed to Drop) against cp of the same files in
// the same run, and against cp followed by sync, which also puts the copies on the disk.
//
//   bench_pickup [messages (default 5000)] [threads (default 8)]
//
// The engine is the product's VYRDisclaimerProcessor.so when it is built, otherwise the sink's
// test engine (a processor that appends one line); the output says which.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

double Seconds(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "bench_pickup: failed: %s\n", command.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Must(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "bench_pickup: failed: %s\n", command.c_str());
        std::exit(1);
    }
}
} // namespace

int main(int argc, char** argv)
{
    const int messages = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    if (messages <= 0 || threads <= 0)
    {
        std::fprintf(stderr, "usage: bench_pickup [messages] [threads]\n");
        return 2;
    }
    char pattern[] = "/tmp/vyr-bench-pickup-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path base = pattern, product = base / "product", root = base / "root", sent = base / "sent";
    fs::create_directories(product);
    fs::create_directories(sent);
    fs::copy_file(VYR_SINK_LIBRARY, product / "VYRDisclaimerSMTPSink.so");
    const bool realEngine = fs::exists(VYR_PRODUCT_ENGINE);
    fs::copy_file(realEngine ? VYR_PRODUCT_ENGINE : VYR_TEST_ENGINE, product / "VYRDisclaimerProcessor.so");
    setenv("VYR_PLATFORM_ROOT", root.c_str(), 1);
    setenv("VYR_PRODUCT_DIR", product.c_str(), 1);
    const std::string service = VYR_SMTPSVC_PROGRAM;
    Must(service + " install >/dev/null 2>&1");
    Must(service + " regsvr " + (product / "VYRDisclaimerSMTPSink.so").string() + " >/dev/null");

    for (int i = 0; i < messages; ++i)
    {
        std::ofstream file(sent / ("m" + std::to_string(i) + ".eml"), std::ios::binary);
        file << "X-Sender: max.muster@firma.local\r\nX-Receiver: kunde@example.com\r\n"
             << "From: Max Muster <max.muster@firma.local>\r\nTo: kunde@example.com\r\nSubject: Message " << i
             << "\r\nMessage-ID: <bench-" << i << "@firma.local>\r\nMIME-Version: 1.0\r\n"
             << "Content-Type: text/plain; charset=us-ascii\r\n\r\nHello,\r\n\r\nthis is message " << i
             << ".\r\n\r\nRegards\r\nMax\r\n";
    }
    Must("sync");

    const double copy = Seconds("cp -r " + sent.string() + " " + (base / "copy").string());
    const double copySync =
        Seconds("cp -r " + sent.string() + " " + (base / "copy-sync").string() + " && sync");
    Must("find " + sent.string() + " -name '*.eml' -exec cp -t " + (root / "mailroot" / "Pickup").string() +
         " {} +");
    Must("sync");
    const double pickup = Seconds(service + " pickup --threads " + std::to_string(threads) + " >/dev/null");

    std::printf("bench_pickup: %d messages, %d threads, engine: %s\n", messages, threads,
                realEngine ? "VYRDisclaimerProcessor.so" : "the sink's test engine");
    std::printf("  cp            %10.0f messages/s\n", messages / copy);
    std::printf("  cp + sync     %10.0f messages/s\n", messages / copySync);
    std::printf("  pickup        %10.0f messages/s\n", messages / pickup);
    std::printf("  pickup / cp         %6.3f\n", copy / pickup);
    std::printf("  pickup / cp + sync  %6.3f\n", copySync / pickup);

    std::error_code ignored;
    fs::remove_all(base, ignored);
    return 0;
}
