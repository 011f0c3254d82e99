// Whole messages through the engine library as the sink drives it: GetProcessor and
// ProcessMessage on the real VYRDisclaimerProcessor.so (loaded with dlopen from a product folder
// of its own), a rule file of 10 rules whose matching rule is the last, the shipped example
// directory and templates, and the CDO library. For a small mail of every body kind (German text
// in UTF-8 and Latin-1, quoted-printable, HTML, HTML with umlauts, ASCII, an alternative, an
// attachment) and a mail with a 10 MB attachment it prints messages per second per thread
// (one thread and four), the time per message against a plain read and write of the same
// content measured in the same run, and the peak memory as a multiple of the message size; then
// a message with a 1 MB From field against one with a 1 MB body, and the time per message with
// 100 and 1,000 rules against 10 ("rules" alone picks that part).
//
// Usage: bench_processor <engine library> <CDO library> <examples folder> [case]

#include "bench/BenchEngine.h"
#include "bench/BenchMail.h"
#include "bench/MemoryFigures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
std::string Paragraphs(int count)
{
    std::string text;
    for (int index = 0; index < count; ++index)
        text += "Sehr geehrte Damen und Herren, anbei das Angebot zu Ihrer Anfrage vom letzten Montag.\r\n";
    return text;
}

std::string SmallPlain()
{
    return CBenchEngine::Headers("Angebot", "text/plain; charset=us-ascii") + Paragraphs(20);
}

std::string LargeAttachment()
{
    std::string base64;
    const std::string line = std::string(76, 'Q') + "\r\n";
    while (base64.size() < 10u * 1024 * 1024 * 4 / 3)
        base64 += line;
    return CBenchEngine::Headers("Angebot", "multipart/mixed; boundary=\"m1\"") +
           "--m1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + Paragraphs(20) +
           "--m1\r\nContent-Type: application/octet-stream; name=\"daten.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
           "filename=\"daten.bin\"\r\n\r\n" +
           base64 + "--m1--\r\n";
}

// A second peer: spooling the content to a file and reading it back, as an MTA queue does.
void WriteAndReadFile(CMailMessage* message, const fs::path& path)
{
    const std::string content = message->GetContent();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    std::ifstream file(path, std::ios::binary);
    std::string back(content.size(), '\0');
    file.read(back.data(), static_cast<std::streamsize>(back.size()));
    message->SetContent(std::move(back));
}

struct Figures
{
    double seconds = 0;
    int messages = 0;
};

// Runs messages until the time is up; only the timed step counts, not building the messages.
Figures Run(const std::string& content, double forSeconds, const std::function<void(CMailMessage*)>& step)
{
    Figures figures;
    const auto limit = std::chrono::duration<double>(forSeconds);
    while (figures.seconds < limit.count() || figures.messages < 3)
    {
        CMailMessage* message = CBenchEngine::NewMessage(content);
        const auto start = Clock::now();
        step(message);
        figures.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++figures.messages;
        message->Release();
    }
    return figures;
}

void Measure(const char* name, const std::string& content, const CBenchEngine& engine, bool checkAdded)
{
    const double seconds = content.size() > 1024 * 1024 ? 4.0 : 1.5;

    // One message first: it must have been processed, or the figures measure a skip.
    CMailMessage* probe = CBenchEngine::NewMessage(content);
    engine.Process(probe);
    const bool added = probe->GetContent().find("Absender") != std::string::npos;
    probe->Release();
    if (checkAdded && !added)
        std::printf("  (warning: %s got no disclaimer; see the log)\n", name);

    std::vector<BYTE> buffer;
    const Figures peer = Run(content, seconds / 3,
                             [&](CMailMessage* message) { CBenchEngine::ReadAndWrite(message, buffer); });
    buffer = std::vector<BYTE>();
    const fs::path spool = fs::temp_directory_path() / "vyr-bench-processor-spool.eml";
    const Figures filePeer =
        Run(content, seconds / 3, [&](CMailMessage* message) { WriteAndReadFile(message, spool); });
    fs::remove(spool);

    // Peak memory of one message alone: the message object's own copy of the content is
    // already there when the peak is reset.
    // The heap is counted from before the message object, so that its own copy of the content
    // is in the figure, as it is in the service's memory.
    const long long heapBefore = HeapCounter::LiveBytes();
    HeapCounter::ResetPeak();
    CMailMessage* measured = CBenchEngine::NewMessage(content);
    ResidentMemory::ResetPeak();
    const long before = ResidentMemory::Kilobytes();
    engine.Process(measured);
    const long peak = ResidentMemory::PeakKilobytes();
    const long long heapGrown = HeapCounter::PeakBytes() - heapBefore;
    measured->Release();

    const Figures one = Run(content, seconds, [&](CMailMessage* message) { engine.Process(message); });

    constexpr int kThreads = 4;
    std::vector<Figures> perThread(kThreads);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index)
        threads.emplace_back(
            [&, index]
            { perThread[index] = Run(content, seconds, [&](CMailMessage* m) { engine.Process(m); }); });
    for (std::thread& thread : threads)
        thread.join();
    double fourRate = 0;
    for (const Figures& figures : perThread)
        fourRate += figures.messages / figures.seconds;

    const double perMessage = one.seconds / one.messages;
    const double peerPerMessage = peer.seconds / peer.messages;
    const double filePeerPerMessage = filePeer.seconds / filePeer.messages;
    const long grownKilobytes = peak > before ? peak - before : 0;
    std::printf("%s (%zu bytes)\n"
                "    %9.0f msg/s on 1 thread, %9.0f msg/s per thread on %d threads\n"
                "    %9.3f ms per message = %8.1f x reading and writing the content in memory,"
                " %6.1f x writing and reading it as a file\n"
                "    peak resident memory above the message: %ld KB = %5.2f x message size\n"
                "    peak heap with the message: %lld KB = %5.2f x message size%s\n",
                name, content.size(), 1.0 / perMessage, fourRate / kThreads, kThreads, perMessage * 1000.0,
                perMessage / peerPerMessage, perMessage / filePeerPerMessage, grownKilobytes,
                grownKilobytes * 1024.0 / static_cast<double>(content.size()), heapGrown / 1024,
                static_cast<double>(heapGrown) / static_cast<double>(content.size()),
                HeapCounter::Counts() ? "" : " (not counted in this build)");
}
// A message with a From field of about a megabyte (a display name of many words, folded when it
// is written back) against one with a body of the same size, measured in the same run: a long
// field should cost no more than a long body.
void MeasureLongFrom(const CBenchEngine& engine)
{
    constexpr size_t kSize = 1024 * 1024;
    std::string name;
    for (int index = 0; name.size() < kSize; ++index)
        name += "Name" + std::to_string(index) + " ";
    std::string longFrom = CBenchEngine::Headers("Angebot", "text/plain; charset=us-ascii") + Paragraphs(20);
    longFrom.replace(0, longFrom.find("\r\n"), "From: \"" + name + "\" <max.muster@firma.local>");
    const std::string longBody =
        CBenchEngine::Headers("Angebot", "text/plain; charset=us-ascii") + Paragraphs(kSize / 88);
    const Figures from = Run(longFrom, 2.0, [&](CMailMessage* message) { engine.Process(message); });
    const Figures body = Run(longBody, 2.0, [&](CMailMessage* message) { engine.Process(message); });
    const double fromPerMessage = from.seconds / from.messages;
    const double bodyPerMessage = body.seconds / body.messages;
    std::printf("1 MB From field: %8.3f ms per message = %5.2f x a message with a 1 MB body (%8.3f ms)\n",
                fromPerMessage * 1000.0, fromPerMessage / bodyPerMessage, bodyPerMessage * 1000.0);
}

// The time per message as the rule file grows, against the same message with 10 rules in the
// same run.
void MeasureRuleCounts(const CBenchEngine& engine)
{
    std::printf("Rule count (directory-field rules for other departments, the last rule matches), small "
                "plain:\n");
    const std::string content = SmallPlain();
    double tenRules = 0;
    for (const int count : {10, 100, 1000})
    {
        engine.WriteRules(count, true);
        // Mail flows long after the rule file was written; until its time stamps have settled
        // each message would also compare the whole file, which is not the cost of the rules.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        CMailMessage* probe = CBenchEngine::NewMessage(content); // loads the new rule file
        engine.Process(probe);
        probe->Release();
        const Figures figures = Run(content, 1.5, [&](CMailMessage* message) { engine.Process(message); });
        const double perMessage = figures.seconds / figures.messages;
        if (count == 10)
            tenRules = perMessage;
        std::printf("    %5d rules: %8.3f ms per message = %5.2f x the cost at 10 rules\n", count,
                    perMessage * 1000.0, perMessage / tenRules);
    }
    engine.WriteRules();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <engine library> <CDO library> <examples folder>\n", argv[0]);
        return 2;
    }
    const fs::path engineLibrary = argv[1];
    const fs::path cdoLibrary = argv[2];
    const fs::path examples = argv[3];

    CBenchEngine engine;
    if (!engine.Start(engineLibrary, cdoLibrary, examples))
        return 1;

    std::printf("Whole messages through GetProcessor/ProcessMessage (10 rules, the last one matches; the "
                "shipped example templates and directory):\n");
    // An optional fourth argument picks one case by the start of its name (for profiling).
    const std::string only = argc > 4 ? argv[4] : "";
    auto wanted = [&only](const std::string& name) { return only.empty() || name.rfind(only, 0) == 0; };
    for (const CBenchMail::Kind& kind : CBenchMail::Kinds())
    {
        const std::string name = std::string("small ") + kind.name + " (" + kind.description + ")";
        if (wanted(name))
            Measure(name.c_str(), kind.make(4096), engine, true);
    }
    if (wanted("10 MB"))
        Measure("10 MB attachment", LargeAttachment(), engine, true);
    if (wanted("1 MB From"))
        MeasureLongFrom(engine);
    if (wanted("rules"))
        MeasureRuleCounts(engine);

    return 0;
}
