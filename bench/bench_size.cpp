// Whole messages of growing size through the engine library (10 rules, the last one matches,
// text and HTML templates, the LDIF directory, the CDO library): mails with an attachment and
// mails whose text body is that large, from 4 KB to 10 MB. For each it prints the peak memory
// as a multiple of the message size (the heap counted from before the message object, so its own
// copy of the content is in the figure; and the resident memory above the message) and the time
// per byte against reading and writing the same bytes in the same run.
//
// Usage: bench_size <engine library> <CDO library> <test data folder> [<kind> <bytes> <messages>]
// With a kind ("attachment", "text" or "alternative") only that many such messages go through
// MeasuredMessages, for an instruction count: valgrind --tool=callgrind
// --toggle-collect='*MeasuredMessages*' bench_size ... text 1048576 3

#include "bench/BenchEngine.h"
#include "bench/MemoryFigures.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
std::string TextLines(size_t size)
{
    std::string text;
    text.reserve(size + 128);
    while (text.size() < size)
        text += "Sehr geehrte Damen und Herren, anbei das Angebot zu Ihrer Anfrage vom letzten Montag.\r\n";
    return text;
}

std::string Base64Lines(size_t size)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(7);
    std::string lines;
    lines.reserve(size + 128);
    while (lines.size() < size)
    {
        for (int index = 0; index < 76; ++index)
            lines += kAlphabet[random() % 64];
        lines += "\r\n";
    }
    return lines;
}

// A short text body and an attachment that makes up the size.
std::string AttachmentMail(size_t size)
{
    return CBenchEngine::Headers("Angebot", "multipart/mixed; boundary=\"m1\"") +
           "--m1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + TextLines(1700) +
           "--m1\r\nContent-Type: application/octet-stream; name=\"daten.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
           "filename=\"daten.bin\"\r\n\r\n" +
           Base64Lines(size > 2048 ? size - 2048 : 0) + "--m1--\r\n";
}

// A small mail as Outlook writes one: text and HTML alternatives of the same paragraphs.
std::string AlternativeMail(size_t size)
{
    std::string html = "<html><body>";
    while (html.size() < size / 2)
        html += "<p>Sehr geehrte Damen und Herren, anbei das Angebot zu Ihrer Anfrage.</p>\r\n";
    html += "</body></html>\r\n";
    return CBenchEngine::Headers("Angebot", "multipart/alternative; boundary=\"b1\"") +
           "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + TextLines(size / 2) +
           "--b1\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n" + html + "--b1--\r\n";
}

// A plain text mail whose body makes up the size.
std::string TextMail(size_t size)
{
    return CBenchEngine::Headers("Angebot", "text/plain; charset=us-ascii") + TextLines(size);
}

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
[[gnu::noinline]] void MeasuredMessages(const std::string& content, int count, const CBenchEngine& engine)
{
    for (int index = 0; index < count; ++index)
    {
        CMailMessage* message = CBenchEngine::NewMessage(content);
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
    const bool added = measured->GetContent().find("Musterstra") != std::string::npos;
    measured->Release();

    const double forSeconds = size >= 1024 * 1024 ? 1.0 : 0.4;
    std::vector<BYTE> buffer;
    const double peer = SecondsPer(
        content, forSeconds / 2, [&](CMailMessage* message) { CBenchEngine::ReadAndWrite(message, buffer); });
    const double engineSeconds =
        SecondsPer(content, forSeconds, [&](CMailMessage* message) { engine.Process(message); });

    const double bytes = static_cast<double>(content.size());
    const long residentGrown = residentPeak > residentBefore ? residentPeak - residentBefore : 0;
    std::printf("%-16s %8zu KB  heap %6.2f x  resident +%6.2f x  %8.2f ns/byte = %7.1f x read+write%s\n",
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
        std::fprintf(stderr, "usage: %s <engine library> <CDO library> <test data folder>\n", argv[0]);
        return 2;
    }
    CBenchEngine engine;
    if (!engine.Start(argv[1], argv[2], argv[3]))
        return 1;
    // The libraries and the directory are loaded before anything is measured.
    CMailMessage* warmUp = CBenchEngine::NewMessage(TextMail(4096));
    engine.Process(warmUp);
    warmUp->Release();

    if (argc >= 7)
    {
        const std::string kind = argv[4];
        const size_t size = std::stoul(argv[5]);
        const std::string content = kind == "attachment" ? AttachmentMail(size)
                                    : kind == "text"     ? TextMail(size)
                                                         : AlternativeMail(size);
        // The first message of the kind fills what the engine keeps from message to message.
        CMailMessage* first = CBenchEngine::NewMessage(content);
        engine.Process(first);
        first->Release();
        const int count = std::stoi(argv[6]);
        MeasuredMessages(content, count, engine);
        std::printf("%d %s messages of %zu bytes\n", count, kind.c_str(), content.size());
        return 0;
    }

    std::printf("Peak memory (heap with the message's own copy; resident memory above it) as a multiple of "
                "the message size,\nand the time per byte against reading and writing the same bytes:\n");
    for (const size_t size : {size_t{4} << 10, size_t{64} << 10, size_t{1} << 20, size_t{10} << 20})
        Measure("attachment mail", size, AttachmentMail(size), engine);
    for (const size_t size : {size_t{4} << 10, size_t{64} << 10, size_t{1} << 20, size_t{10} << 20})
        Measure("text body", size, TextMail(size), engine);
    return 0;
}
