// Whole messages through the engine library as the sink drives it: GetProcessor and
// ProcessMessage on the real VYRDisclaimerProcessor.so (loaded with dlopen from a product folder
// of its own), a rule file of 10 rules whose matching rule is the last, the LDIF directory, text
// and HTML templates, and the CDO library. For a small plain mail, a small HTML mail with a
// plain alternative and a mail with a 10 MB attachment it prints messages per second per thread
// (one thread and four), the time per message against a plain read and write of the same
// content measured in the same run, and the peak memory as a multiple of the message size; then
// the time per message with 100 and 1,000 rules against 10 ("rules" alone picks that part).
//
// Usage: bench_processor <engine library> <CDO library> <test data folder> [case]

#include "common/Jobs.h"
#include "common/VYRMemoryArchive.h"
#include "include/ISMTPSinkProcessor.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"

#include <dlfcn.h>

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
class CBenchLog final : public CProcessorLog
{
public:
    explicit CBenchLog(std::string path) : m_path(std::move(path)) {}
    std::string GetFileName() const override { return m_path; }
    std::string GetHeader() const override { return "bench"; }

private:
    std::string m_path;
};

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Rules for other senders (their domains, or with directoryFields their departments, the
// costliest sender test), then the one for everybody: `count` rules in all.
void WriteRules(const fs::path& product, int count = 10, bool directoryFields = false)
{
    const std::string templates = (product / "Templates").string() + "/";
    CJobs jobs;
    for (int index = 0; index < count; ++index)
    {
        CRefCountPtr<CJob> rule(new CJob(nullptr));
        rule->SetName("Regel " + std::to_string(index));
        rule->SetTextTemplate(templates + "bottom.txt");
        rule->SetTextTemplateTop("");
        rule->SetHtmlTemplate(templates + "bottom.html");
        rule->SetHtmlTemplateTop("");
        rule->SetSubjectPhrases(std::vector<std::string>{"VERTRAULICH", "intern"});
        rule->SetExcludeBySubject(1);
        if (index < count - 1 && directoryFields)
        {
            rule->SetSenderSelection(CJob::SenderSelectionDirectoryField);
            rule->SetSenderFieldName("Abteilung");
            rule->SetSenderFieldPattern("Niederlassung " + std::to_string(index));
        }
        else if (index < count - 1)
        {
            rule->SetSenderSelection(CJob::SenderSelectionDomain);
            rule->SetSenderDomain("niederlassung" + std::to_string(index) + ".example");
        }
        else
            rule->SetSenderSelection(CJob::SenderSelectionAll);
        jobs.push_back(rule);
    }
    CVYRMemoryArchive archive;
    jobs.Write(archive);
    archive.SaveToFile((product / "VYRDisclaimer.dat").string());
}

void WriteTemplates(const fs::path& product)
{
    fs::create_directories(product / "Templates");
    WriteFile(product / "Templates" / "bottom.txt", "-- \r\n%%VORNAME%% %%NACHNAME%%\r\n%%POSITION%%\r\n"
                                                    "Tel: %%RUFNUMMER%%\r\nFirma GmbH, Musterstrasse 1\r\n");
    WriteFile(product / "Templates" / "bottom.html",
              "<html><head><style>p{font-family:Arial}</style></head><body lang=DE>"
              "<p>Mit freundlichen Gr&uuml;&szlig;en</p><p><b>%%VORNAME%% %%NACHNAME%%</b><br>%%POSITION%%"
              "<br>Tel: %%RUFNUMMER%%<br>%%E-MAILLINK%%</p><p>Firma GmbH, Musterstra&szlig;e 1</p>"
              "</body></html>");
}

std::string Headers(const std::string& subject, const std::string& contentType)
{
    return "From: Max Muster <max.muster@firma.local>\r\nTo: kunde@example.com\r\nSubject: " + subject +
           "\r\nMessage-ID: <bench@firma.local>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0100\r\n"
           "MIME-Version: 1.0\r\nContent-Type: " +
           contentType + "\r\n\r\n";
}

std::string Paragraphs(int count)
{
    std::string text;
    for (int index = 0; index < count; ++index)
        text += "Sehr geehrte Damen und Herren, anbei das Angebot zu Ihrer Anfrage vom letzten Montag.\r\n";
    return text;
}

std::string SmallPlain()
{
    return Headers("Angebot", "text/plain; charset=us-ascii") + Paragraphs(20);
}

std::string SmallHtml()
{
    std::string html = "<html><body>";
    for (int index = 0; index < 20; ++index)
        html += "<p>Sehr geehrte Damen und Herren, anbei das Angebot zu Ihrer Anfrage.</p>\r\n";
    html += "</body></html>\r\n";
    return Headers("Angebot", "multipart/alternative; boundary=\"b1\"") +
           "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + Paragraphs(20) +
           "--b1\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n" + html + "--b1--\r\n";
}

std::string LargeAttachment()
{
    std::string base64;
    const std::string line = std::string(76, 'Q') + "\r\n";
    while (base64.size() < 10u * 1024 * 1024 * 4 / 3)
        base64 += line;
    return Headers("Angebot", "multipart/mixed; boundary=\"m1\"") +
           "--m1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + Paragraphs(20) +
           "--m1\r\nContent-Type: application/octet-stream; name=\"daten.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
           "filename=\"daten.bin\"\r\n\r\n" +
           base64 + "--m1--\r\n";
}

long PeakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

CMailMessage* NewMessage(const std::string& content)
{
    return CCategorizer(std::vector<std::string>{})
        .Categorize(content, "max.muster@firma.local", {"kunde@example.com"});
}

// The peer: what passing the content through costs, read whole and written back whole.
void ReadAndWrite(CMailMessage* message, std::vector<BYTE>& buffer)
{
    DWORD size = 0;
    message->GetContentSize(&size, nullptr);
    buffer.resize(size);
    DWORD read = 0;
    message->ReadContent(0, size, &read, buffer.data(), nullptr);
    DWORD written = 0;
    message->WriteContent(0, read, &written, buffer.data(), nullptr);
    message->SetContentSize(written, nullptr);
    message->Commit(nullptr);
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
        CMailMessage* message = NewMessage(content);
        const auto start = Clock::now();
        step(message);
        figures.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++figures.messages;
        message->Release();
    }
    return figures;
}

struct Engine
{
    GetProcessorFunction getProcessor = nullptr;
    CProcessorLog* log = nullptr;

    void Process(CMailMessage* message) const
    {
        ISMTPSinkProcessor* processor = nullptr;
        getProcessor(&processor);
        processor->ProcessMessage(log, 0, 0, message, 0);
        processor->Release();
    }
};

void Measure(const char* name, const std::string& content, const Engine& engine, bool checkAdded)
{
    const double seconds = content.size() > 1024 * 1024 ? 4.0 : 1.5;

    // One message first: it must have been processed, or the figures measure a skip.
    CMailMessage* probe = NewMessage(content);
    engine.Process(probe);
    const bool added = probe->GetContent().find("Musterstra") != std::string::npos;
    probe->Release();
    if (checkAdded && !added)
        std::printf("  (warning: %s got no disclaimer; see the log)\n", name);

    std::vector<BYTE> buffer;
    const Figures peer =
        Run(content, seconds / 3, [&](CMailMessage* message) { ReadAndWrite(message, buffer); });
    buffer = std::vector<BYTE>();
    const fs::path spool = fs::temp_directory_path() / "vyr-bench-processor-spool.eml";
    const Figures filePeer =
        Run(content, seconds / 3, [&](CMailMessage* message) { WriteAndReadFile(message, spool); });
    fs::remove(spool);

    // Peak memory of one message alone: the message object's own copy of the content is
    // already there when the peak is reset.
    CMailMessage* measured = NewMessage(content);
    ResetPeakResident();
    const long before = ResidentKilobytes();
    engine.Process(measured);
    const long peak = PeakResidentKilobytes();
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
                "    peak memory above the message: %ld KB = %5.2f x message size\n",
                name, content.size(), 1.0 / perMessage, fourRate / kThreads, kThreads, perMessage * 1000.0,
                perMessage / peerPerMessage, perMessage / filePeerPerMessage, grownKilobytes,
                grownKilobytes * 1024.0 / static_cast<double>(content.size()));
}
// The time per message as the rule file grows, against the same message with 10 rules in the
// same run.
void MeasureRuleCounts(const fs::path& product, const Engine& engine)
{
    std::printf("Rule count (directory-field rules for other departments, the last rule matches), small "
                "plain:\n");
    const std::string content = SmallPlain();
    double tenRules = 0;
    for (const int count : {10, 100, 1000})
    {
        WriteRules(product, count, true);
        CMailMessage* probe = NewMessage(content); // loads the new rule file
        engine.Process(probe);
        probe->Release();
        const Figures figures = Run(content, 1.5, [&](CMailMessage* message) { engine.Process(message); });
        const double perMessage = figures.seconds / figures.messages;
        if (count == 10)
            tenRules = perMessage;
        std::printf("    %5d rules: %8.3f ms per message = %5.2f x the cost at 10 rules\n", count,
                    perMessage * 1000.0, perMessage / tenRules);
    }
    WriteRules(product);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <engine library> <CDO library> <test data folder>\n", argv[0]);
        return 2;
    }
    const fs::path engineLibrary = argv[1];
    const fs::path cdoLibrary = argv[2];
    const fs::path testData = argv[3];

    char pattern[] = "/tmp/vyr-bench-processor-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path root = pattern;
    setenv("VYR_PLATFORM_ROOT", root.c_str(), 1);

    CRegistryKey directory;
    directory.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
    directory.SetString("Url", "ldif://" + (testData / "directory" / "senders.ldif").string());
    directory.SetString("SchemaFile", (testData / "directory" / "directory.schema").string());
    CRegistryKey cdo;
    cdo.Create(HKEY_CLASSES_ROOT, "CLSID\\{CD000001-8B95-11D1-82DB-00C04FB1625D}\\InprocServer32");
    cdo.SetString("", cdoLibrary.string());

    // A server's settings have long been written when mail flows; the registry reads a hive that
    // changed within the last seconds afresh every time, so give it the age it has in service.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    const fs::path product = root / "product";
    fs::create_directories(product);
    fs::copy_file(engineLibrary, product / kProcessorLibraryName);
    WriteTemplates(product);
    WriteRules(product);

    void* library = dlopen((product / kProcessorLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    CBenchLog log((root / "VYRDisclaimer.log").string());
    log.Open(TRUE, nullptr);
    Engine engine{reinterpret_cast<GetProcessorFunction>(dlsym(library, kGetProcessorExportName)), &log};

    std::printf("Whole messages through GetProcessor/ProcessMessage (10 rules, the last one matches):\n");
    // An optional fourth argument picks one case by the start of its name (for profiling).
    const std::string only = argc > 4 ? argv[4] : "";
    auto wanted = [&only](const char* name) { return only.empty() || std::string(name).rfind(only, 0) == 0; };
    if (wanted("small plain"))
        Measure("small plain", SmallPlain(), engine, true);
    if (wanted("small HTML"))
        Measure("small HTML + alternative", SmallHtml(), engine, true);
    if (wanted("10 MB"))
        Measure("10 MB attachment", LargeAttachment(), engine, true);
    if (wanted("rules"))
        MeasureRuleCounts(product, engine);

    log.Close();
    dlclose(library);
    // VYR_BENCH_KEEP keeps the folder, so that a profiler can still resolve the engine's symbols.
    std::error_code ignored;
    if (std::getenv("VYR_BENCH_KEEP") == nullptr)
        fs::remove_all(root, ignored);
    return 0;
}
