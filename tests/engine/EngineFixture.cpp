/*
 * Test fixture that loads the engine library and feeds it messages. SetUp gives each test a
 * private platform root with the test LDIF directory and copies the engine library into a product
 * folder under it. It also registers the CDO library when that exists, opens a test log and loads
 * the copy with dlopen to find its processor factory. Tests write rules with WriteRules. Process
 * then categorizes a raw message, runs it through a new processor, and returns the result code,
 * the content afterwards and the log lines written since the last read. ReadBack parses content
 * through CDO to inspect its parts.
 */
#include "tests/engine/EngineFixture.h"

#include "common/Jobs.h"
#include "common/VYRMemoryArchive.h"
#include "engine/MailMsgStream.h"
#include "platform/cdo/Cdo.h"
#include "platform/com/ComCreate.h"
#include "platform/com/ComPtrT.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
// The engine library is dlopen'ed and runs on this process's threads, so its thread-local data
// lies in glibc's dynamic TLS blocks, which this compiler's leak checker cannot walk (its tracer
// crashes on them). The check therefore leaves thread-local storage unscanned and forgives the
// only blocks that are reachable from nowhere else: glibc's TLS vectors and dlerror state, and
// GLib's per-thread data: of the shared GLib that the tests use, and of the GLib inside the CDO
// library, whose stacks end at its allocator (its archives keep no frame pointers).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options()
{
    return "use_tls=0";
}
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:_dl_resize_dtv\nleak:_dlerror_run\nleak:libglib-2.0.so\nleak:g_malloc0\n";
}
#endif

namespace fs = std::filesystem;

// VYR_PRODUCT_DIR, or the working directory when it is unset, followed by VYRCdo.so; /opt/p gives
// /opt/p/VYRCdo.so.
std::string EngineTest::CdoLibraryPath()
{
    const char* product = std::getenv("VYR_PRODUCT_DIR");
    return std::string(product != nullptr ? product : ".") + "/VYRCdo.so";
}

// Only checks that the file exists; loading it can still fail later.
bool EngineTest::HaveCdo()
{
    return fs::exists(CdoLibraryPath());
}

void EngineTest::SetUp()
{
    // Comes first because it sets the platform root that the registry writes go under and the
    // folder that holds the product and the log.
    m_directory = std::make_unique<CTestDirectory>();
    m_directory->UseTestLdif();

    m_product = fs::path(m_directory->Folder()) / "product";
    fs::create_directories(m_product / "Templates");
    fs::copy_file(VYR_ENGINE_LIBRARY_PATH, m_product / kProcessorLibraryName);

    if (HaveCdo())
    {
        CRegistryKey server;
        // Registers the CDO library as the in-process server of that class in the test registry;
        // ReadBack relies on this through CoCreateInstance.
        ASSERT_EQ(
            server.Create(HKEY_CLASSES_ROOT, "CLSID\\{CD000001-8B95-11D1-82DB-00C04FB1625D}\\InprocServer32"),
            ERROR_SUCCESS);
        server.SetString("", CdoLibraryPath());
    }

    m_log = std::make_unique<CTestLog>((fs::path(m_directory->Folder()) / "test.log").string());
    ASSERT_TRUE(m_log->Open(TRUE, nullptr));
    // Skips the lines written by Open, so the first Process returns only its own lines.
    NewLogLines(); // the header

    // RTLD_NOW resolves every symbol at load time, so a missing one fails here with dlerror's text
    // instead of midway through a test.
    m_library = dlopen((m_product / kProcessorLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr) << dlerror();
    m_getProcessor = reinterpret_cast<GetProcessorFunction>(dlsym(m_library, kGetProcessorExportName));
    ASSERT_NE(m_getProcessor, nullptr);
}

void EngineTest::TearDown()
{
    // The library copy stays loaded: once worker threads have run its code, unloading it makes
    // the leak checker report their per-thread caches of the platform layer as lost. Unloading
    // the engine is the sink's business and tested there.
    m_log.reset();
    m_directory.reset();
}

void EngineTest::WriteFile(const std::string& path, const std::string& bytes) const
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A rule that selects all senders and adds no disclaimer; each test changes only what it checks.
CRefCountPtr<CJob> EngineTest::NewRule(const std::string& name) const
{
    CRefCountPtr<CJob> rule(new CJob(nullptr));
    rule->SetName(name);
    rule->SetSenderSelection(CJob::SenderSelectionAll);
    rule->SetUseTextDisclaimer(0);
    rule->SetUseHtmlDisclaimer(0);
    rule->SetTextTemplate("");
    rule->SetTextTemplateTop("");
    rule->SetHtmlTemplate("");
    rule->SetHtmlTemplateTop("");
    return rule;
}

// Saves under a temporary name and then renames, so the rules file is replaced in one step and a
// reader never sees it half written.
void EngineTest::WriteRules(const std::vector<CRefCountPtr<CJob>>& rules) const
{
    CJobs jobs;
    for (const auto& rule : rules)
        jobs.push_back(rule);
    CVYRMemoryArchive archive;
    jobs.Write(archive);
    const fs::path target = m_product / "VYRDisclaimer.dat";
    const fs::path temporary = m_product / "VYRDisclaimer.dat.new";
    ASSERT_TRUE(archive.SaveToFile(temporary.string()));
    fs::rename(temporary, target);
}

ISMTPSinkProcessor* EngineTest::NewProcessor() const
{
    ISMTPSinkProcessor* processor = nullptr;
    EXPECT_EQ(m_getProcessor(&processor), S_OK);
    return processor;
}

EngineTest::Result EngineTest::Process(const std::string& content, const std::string& envelopeSender,
                                       const std::vector<std::string>& recipients,
                                       const std::vector<std::string>& localDomains)
{
    // Categorize hands back a message holding a reference, which is released once Process has read
    // its content.
    CMailMessage* message = CCategorizer(localDomains).Categorize(content, envelopeSender, recipients);
    Result result = Process(message);
    message->Release();
    return result;
}

EngineTest::Result EngineTest::Process(CMailMessage* message)
{
    return Process(message, message);
}

// face is the interface passed to ProcessMessage and may be a different object from message, but
// content is always read from message. When no processor was obtained, the default Result is
// returned and the EXPECT in NewProcessor has already failed the test.
EngineTest::Result EngineTest::Process(IMailMsgProperties* face, CMailMessage* message)
{
    Result result;
    ISMTPSinkProcessor* processor = NewProcessor();
    if (processor == nullptr)
        return result;
    result.result = processor->ProcessMessage(m_log.get(), 0, 0, face, 0);
    processor->Release();
    result.content = message->GetContent();
    result.lines = NewLogLines();
    return result;
}

std::vector<std::string> EngineTest::NewLogLines()
{
    std::ifstream file(m_log->GetFileName());
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t index = 0; std::getline(file, line); ++index)
        if (index >= m_linesRead)
            lines.push_back(line);
    m_linesRead += lines.size();
    return lines;
}

// Ends every header line with CRLF, adds the blank separator line, then appends the body
// unchanged. For example, "A: 1\nB: 2" and "x" give "A: 1\r\nB: 2\r\n\r\nx".
std::string MimeMessage(const std::string& headers, const std::string& body)
{
    std::string content;
    for (const std::string& line : SplitLines(headers))
        content += line + "\r\n";
    return content + "\r\n" + body;
}

// Splits on '\n' and drops one trailing '\r', so LF and CRLF text give the same lines; a final
// newline adds no empty line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

namespace
{
// Calls a BSTR getter through a member pointer and frees the string afterwards; a getter that
// fails leaves text null.
std::u16string ReadText(IMessage* message, HRESULT (IMessage::*getter)(BSTR*))
{
    BSTR text = nullptr;
    (message->*getter)(&text);
    std::u16string result = BstrToString(text);
    SysFreeString(text);
    return result;
}
} // namespace

MessageView ReadBack(const std::string& content)
{
    MessageView view;
    // Categorizing with no local domains and placeholder addresses serves only to wrap the content
    // in a message that CMailMsgStream can read.
    CMailMessage* holder = CCategorizer(std::vector<std::string>{}).Categorize(content, "a@b", {"c@d"});
    CComPtrT<IStream> stream(new CMailMsgStream(holder));
    holder->Release();
    CComPtrT<IMessage> message;
    // When the CDO class cannot be created, the view comes back with opened still false.
    if (FAILED(CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_ALL, IID_IMessage, message.OutVoid())))
        return view;
    CComPtrT<IDataSource> source;
    message->get_DataSource(&source);
    BSTR name = SysAllocString(u"IStream");
    view.opened = source && SUCCEEDED(source->OpenObject(stream.Get(), name));
    SysFreeString(name);
    if (!view.opened)
        return view;
    CComPtrT<IBodyPart> part;
    message->get_TextBodyPart(&part);
    view.hasText = static_cast<bool>(part);
    message->get_HTMLBodyPart(&part);
    view.hasHtml = static_cast<bool>(part);
    view.text = ReadText(message.Get(), &IMessage::get_TextBody);
    view.html = ReadText(message.Get(), &IMessage::get_HTMLBody);
    CComPtrT<IBodyParts> attachments;
    LONG count = 0;
    if (SUCCEEDED(message->get_Attachments(&attachments)) && attachments)
        attachments->get_Count(&count);
    // The loop runs from 1 to count because CDO collections are indexed from 1.
    for (LONG index = 1; index <= count; ++index)
    {
        CComPtrT<IBodyPart> attachment;
        BSTR file = nullptr;
        if (SUCCEEDED(attachments->get_Item(index, &attachment)) && attachment)
            attachment->get_FileName(&file);
        view.attachments.push_back(BstrToString(file));
        SysFreeString(file);
    }
    return view;
}
