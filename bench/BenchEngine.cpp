/*
 * Sets up a private copy of the engine's surroundings for the benchmarks and loads the engine
 * library from it. Start creates a temporary platform root, registers the example directory and
 * the CDO library in its registry, and copies the engine library, the templates and a rule file
 * into a product folder. It then opens the library with dlopen and resolves the processor export.
 * Process needs Start to have succeeded first, because it calls the resolved export and hands it
 * the shared log. The destructor closes that log, unloads the library and removes the temporary
 * folder. NewMessage, Headers and ReadAndWrite are static and work without Start.
 */
#include "bench/BenchEngine.h"

#include "bench/BenchMail.h"

#include "common/Jobs.h"
#include "common/VYRMemoryArchive.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"
#include "platform/win32/CodePage.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Log given to every processor call: a fixed file under the platform root with the header "bench";
// Start opens it and the destructor closes it.
class CBenchLog final : public CProcessorLog
{
public:
    explicit CBenchLog(std::string path) : m_path(std::move(path)) {}
    std::string GetFileName() const override { return m_path; }
    std::string GetHeader() const override { return "bench"; }

private:
    std::string m_path;
};

// Rules for other senders (their domains, or with directoryFields their departments, the
// costliest sender test), then the one for everybody: `count` rules in all.
void WriteRuleFile(const fs::path& product, int count, bool directoryFields)
{
    // The trailing slash lets each template's file name be appended by plain string concatenation.
    const std::string templates = (product / "Templates").string() + "/";
    // The markers of the example rules: replies get the disclaimer before the quoted message.
    CStrVector<0> markers;
    // Only the German marker goes through Utf8ToAnsi because its literal holds an umlaut; the
    // English marker is plain ASCII.
    markers.push_back(Utf8ToAnsi("-----Ursprüngliche Nachricht-----"));
    markers.push_back("-----Original Message-----");
    CJobs jobs;
    // A count of 0 or less writes an empty list, and a count of 1 writes only the rule for all
    // senders.
    for (int index = 0; index < count; ++index)
    {
        CRefCountPtr<CJob> rule(new CJob(nullptr));
        rule->SetName("Regel " + std::to_string(index));
        rule->SetTextTemplate(templates + "VYRDisclaimerTemplate.txt");
        rule->SetTextTemplateTop(templates + "VYRDisclaimerTemplate_top.txt");
        rule->SetHtmlTemplate(templates + "VYRDisclaimerTemplate.html");
        rule->SetHtmlTemplateTop(templates + "VYRDisclaimerTemplate_top.html");
        rule->SetInsertAtText(TRUE);
        rule->SetTextMarkers(markers);
        rule->SetHtmlMarkers(markers);
        rule->SetSubjectPhrases(std::vector<std::string>{"VERTRAULICH", "intern"});
        rule->SetExcludeBySubject(1);
        // Every rule but the last names one sender by its index. With count 10 and domains, rules
        // 0 to 8 name niederlassung0.example to niederlassung8.example, and rule 9 selects all
        // senders.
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
    // The list is serialized into memory first and then written as VYRDisclaimer.dat in the
    // product folder.
    jobs.Write(archive);
    archive.SaveToFile((product / "VYRDisclaimer.dat").string());
}

// The shipped example templates, umlauts and all, as an administrator starts with them.
void WriteTemplates(const fs::path& product, const fs::path& examples)
{
    fs::create_directories(product / "Templates");
    // Only the top level of the examples' Templates folder is walked; overwrite_existing lets a
    // second call replace files copied earlier.
    for (const auto& entry : fs::directory_iterator(examples / "Templates"))
        fs::copy_file(entry.path(), product / "Templates" / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
}
} // namespace

CBenchEngine::~CBenchEngine()
{
    // The log is closed while the library is still loaded, and the folder that holds the log file
    // is removed last.
    if (m_log)
        m_log->Close();
    if (m_library != nullptr)
        dlclose(m_library);
    // VYR_BENCH_KEEP keeps the folder, so that a profiler can still resolve the engine's symbols.
    std::error_code ignored;
    // m_root is empty when Start never ran or mkdtemp failed, so nothing is deleted then. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    if (!m_root.empty() && std::getenv("VYR_BENCH_KEEP") == nullptr)
        fs::remove_all(m_root, ignored);
}

bool CBenchEngine::Start(const fs::path& engineLibrary, const fs::path& cdoLibrary, const fs::path& examples)
{
    // mkdtemp replaces the XXXXXX in place, so afterwards the array holds the path of the folder
    // it created.
    char pattern[] = "/tmp/vyr-bench-engine-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    m_root = pattern;
    // Set before any registry key is created below, and with overwrite 1 so that a value inherited
    // from the environment is replaced.
    setenv("VYR_PLATFORM_ROOT", m_root.c_str(), 1);

    CRegistryKey directory;
    directory.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
    // The shipped example directory: its sender lives in "Königstraße 1", "München".
    directory.SetString("Url", "ldif://" + (examples / "directory" / "directory.ldif").string());
    directory.SetString("SchemaFile", (examples / "directory" / "directory.schema").string());
    CRegistryKey cdo;
    // The key's default value, the empty name, is set to the CDO library's path.
    cdo.Create(HKEY_CLASSES_ROOT, "CLSID\\{CD000001-8B95-11D1-82DB-00C04FB1625D}\\InprocServer32");
    cdo.SetString("", cdoLibrary.string());

    // A server's settings have long been written when mail flows; the registry reads a hive that
    // changed within the last seconds afresh every time, so give it the age it has in service.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    const fs::path product = m_root / "product";
    fs::create_directories(product);
    // The library is loaded from inside the product folder. The fresh temporary folder means no
    // earlier copy can clash.
    fs::copy_file(engineLibrary, product / kProcessorLibraryName);
    WriteTemplates(product, examples);
    // Default arguments: 10 rules, the first nine by domain.
    WriteRules();

    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here with
    // dlerror's text rather than during a measured run.
    m_library = dlopen((product / kProcessorLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    m_getProcessor = reinterpret_cast<GetProcessorFunction>(dlsym(m_library, kGetProcessorExportName));
    // The log is created and opened even when the export is missing; the return value reports only
    // whether the export was found.
    m_log = std::make_unique<CBenchLog>((m_root / "VYRDisclaimer.log").string());
    m_log->Open(TRUE, nullptr);
    return m_getProcessor != nullptr;
}

void CBenchEngine::WriteRules(int count, bool directoryFields) const
{
    WriteRuleFile(m_root / "product", count, directoryFields);
}

void CBenchEngine::Process(CMailMessage* message) const
{
    ISMTPSinkProcessor* processor = nullptr;
    // A fresh processor is requested and released for each message, so every measured call
    // includes whatever obtaining one costs.
    m_getProcessor(&processor);
    processor->ProcessMessage(m_log.get(), 0, 0, message, 0);
    processor->Release();
}

CMailMessage* CBenchEngine::NewMessage(const std::string& content)
{
    // The sender and recipient are the same addresses as the From and To fields written by
    // CBenchMail::Headers.
    return CCategorizer(std::vector<std::string>{})
        .Categorize(content, "max.muster@firma.local", {"kunde@example.com"});
}

std::string CBenchEngine::Headers(const std::string& subject, const std::string& contentType)
{
    // No transfer encoding is passed, so the result has no Content-Transfer-Encoding field.
    return CBenchMail::Headers(subject, contentType);
}

void CBenchEngine::ReadAndWrite(CMailMessage* message, std::vector<BYTE>& buffer)
{
    DWORD size = 0;
    // The whole content is read from offset 0 into the caller's buffer, written back at offset 0
    // with the count actually read, trimmed to the count written and committed. Reusing one buffer
    // across calls keeps its capacity.
    message->GetContentSize(&size, nullptr);
    buffer.resize(size);
    DWORD read = 0;
    message->ReadContent(0, size, &read, buffer.data(), nullptr);
    DWORD written = 0;
    message->WriteContent(0, read, &written, buffer.data(), nullptr);
    message->SetContentSize(written, nullptr);
    message->Commit(nullptr);
}
