// Whole messages of growing size through the engine library (10 rules, the last one matches,
// the shipped example templates and directory, the CDO library): every kind of body of
// CBenchMail (German text in UTF-8 and Latin-1, quoted-printable, HTML with entities and with
// umlauts, ASCII, an alternative, an attachment) from 64 KB to 10 MB, closer together where the
// fixed costs still show. For each it prints the peak memory as a multiple of the message size
// (the heap counted from before the message object, so its own copy of the content is in the
// figure; and the resident memory above the message) and the time per byte against reading and
// writing the same bytes in the same run.
//
// Usage: bench_size <engine library> <CDO library> <examples folder> [<kind> <bytes> <messages> [floor]]
// With a kind only that many such messages go through MeasuredMessages (with "floor": only read
// and written back), for an instruction count: valgrind --tool=callgrind
// --toggle-collect='*MeasuredMessages*' bench_size ... german 1048576 3

#include "bench/BenchEngine.h"
#include "bench/BenchMail.h"
#include "bench/MemoryFigures.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
// Mean seconds per message over at least the time given and three messages; only the step
// counts, not building the message objects.
double SecondsPer(const std::string& content, double forSeconds,
                  const std::function<void(CMailMessage*)>& step)
{
    double seconds = 0;
    int messages = 0;
    while (seconds < forSeconds || messages < 3)
    {
        CMailMessage* message = CBenchEngine::NewMessage(content);
        const auto start = Clock::now();
        step(message);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++messages;
        message->Release();
    }
    return seconds / messages;
}

// The messages whose instructions are counted; apart so that a profiler can single them out.
[[gnu::noinline]] void MeasuredMessages(const std::string& content, int count, const CBenchEngine& engine,
                                        bool floor)
{
    std::vector<BYTE> buffer;
    for (int index = 0; index < count; ++index)
    {
        CMailMessage* message = CBenchEngine::NewMessage(content);
        if (floor)
            CBenchEngine::ReadAndWrite(message, buffer);
        else
            engine.Process(message);
        message->Release();
    }
}

void Measure(const char* kind, size_t size, const std::string& content, const CBenchEngine& engine)
{
    const long long heapBefore = HeapCounter::LiveBytes();
    HeapCounter::ResetPeak();
    CMailMessage* measured = CBenchEngine::NewMessage(content);
    ResidentMemory::ResetPeak();
    const long residentBefore = ResidentMemory::Kilobytes();
    engine.Process(measured);
    const long residentPeak = ResidentMemory::PeakKilobytes();
    const long long heapPeak = HeapCounter::PeakBytes() - heapBefore;
    // A word of the shipped text and HTML templates that no encoding splits.
    const bool added = measured->GetContent().find("Absender") != std::string::npos;
    measured->Release();

    const double forSeconds = size >= 1024 * 1024 ? 1.0 : 0.4;
    std::vector<BYTE> buffer;
    const double peer = SecondsPer(
        content, forSeconds / 2, [&](CMailMessage* message) { CBenchEngine::ReadAndWrite(message, buffer); });
    const double engineSeconds =
        SecondsPer(content, forSeconds, [&](CMailMessage* message) { engine.Process(message); });

    const double bytes = static_cast<double>(content.size());
    const long residentGrown = residentPeak > residentBefore ? residentPeak - residentBefore : 0;
    // Three places: the aim (2.5) is met or missed by less than a hundredth at the small sizes.
    std::printf("%-12s %8zu KB  heap %6.3f x  resident +%6.2f x  %8.2f ns/byte = %7.1f x read+write%s\n",
                kind, content.size() / 1024,
                HeapCounter::Counts() ? static_cast<double>(heapPeak) / bytes : -1.0,
                residentGrown * 1024.0 / bytes, engineSeconds * 1e9 / bytes, engineSeconds / peer,
                added ? "" : "  (no disclaimer added: see the log)");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <engine library> <CDO library> <examples folder>\n", argv[0]);
        return 2;
    }
    CBenchEngine engine;
    if (!engine.Start(argv[1], argv[2], argv[3]))
        return 1;
    // The libraries and the directory are loaded before anything is measured.
    CMailMessage* warmUp = CBenchEngine::NewMessage(CBenchMail::Find("german")->make(4096));
    engine.Process(warmUp);
    warmUp->Release();

    if (argc >= 7)
    {
        const CBenchMail::Kind* kind = CBenchMail::Find(argv[4]);
        if (kind == nullptr)
        {
            std::fprintf(stderr, "no such kind of mail: %s\n", argv[4]);
            return 2;
        }
        const std::string content = kind->make(std::stoul(argv[5]));
        // The first message of the kind fills what the engine keeps from message to message.
        CMailMessage* first = CBenchEngine::NewMessage(content);
        engine.Process(first);
        first->Release();
        const int count = std::stoi(argv[6]);
        MeasuredMessages(content, count, engine, argc >= 8 && std::string(argv[7]) == "floor");
        std::printf("%d %s messages of %zu bytes\n", count, kind->name, content.size());
        return 0;
    }

    std::printf("Peak memory (heap with the message's own copy; resident memory above it) as a multiple of "
                "the message size,\nand the time per byte against reading and writing the same bytes; the "
                "shipped example templates and directory:\n");
    for (const CBenchMail::Kind& kind : CBenchMail::Kinds())
    {
        std::printf("%s (%s):\n", kind.name, kind.description);
        for (const size_t size :
             {size_t{64} << 10, size_t{128} << 10, size_t{256} << 10, size_t{1} << 20, size_t{10} << 20})
            Measure(kind.name, size, kind.make(size), engine);
    }
    return 0;
}
