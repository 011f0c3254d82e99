// File names beyond ASCII from the rule file to the delivered mail: a product folder, templates,
// an attachment, a picture and a trace folder whose names hold umlauts, "€" and characters that
// the system code page cannot hold, named in the rule file and the registry in the code page,
// with a message through the product's engine by submit.

#include "common/Jobs.h"
#include "common/VYRMemoryArchive.h"
#include "platform/registry/Registry.h"
#include "platform/win32/CodePage.h"
#include "tests/sink/SinkTestFixture.h"

namespace
{
namespace fs = std::filesystem;

class FileNamesTest : public SinkMachineTest
{
protected:
    void SetUp() override
    {
        SinkMachineTest::SetUp();
        // The product folder itself has an umlaut: the rule file, the log and the libraries lie there.
        const fs::path product = m_base / "Produkt-Grüße";
        fs::rename(m_product, product);
        m_product = product;
        setenv("VYR_PRODUCT_DIR", m_product.c_str(), 1);
        const fs::path built = VYR_BUILT_PRODUCT_DIR;
        for (const char* file : {"VYRCdo.so", "VYRLdap.so"})
            fs::copy_file(built / file, m_product / file);
        fs::copy(built / "Directory", m_product / "Directory", fs::copy_options::recursive);
        InstallServiceWithSink((built / "VYRDisclaimerProcessor.so").c_str());

        m_templates = m_product / "Vorlagen Übersicht";
        fs::create_directories(m_templates);
        // Template texts are in the system code page, unless they carry a byte order mark.
        WriteText(m_templates / "Grüße.txt", "Mit freundlichen Gr\xFC\xDF"
                                             "en\r\n");
        WriteText(m_templates / "Grüße.html", "\xEF\xBB\xBF<p>Gr\xC3\xBC\xC3\x9F"
                                              "e <img src=\"名前.png\"></p>");
        WriteText(m_templates / "名前.png", "PNG picture");
        WriteText(m_templates / "Übersicht €.pdf", "%PDF-1.4 Übersicht");
    }

    // A code-page path of the rule file for a name of the file system.
    static std::string InCodePage(const fs::path& path) { return FileSystemPathToCodePage(path.string()); }

    void WriteRule()
    {
        CRefCountPtr<CJob> rule(new CJob(VYR_THIS_MODULE));
        rule->SetName("Alle");
        rule->SetActive(TRUE);
        rule->SetSenderSelection(CJob::SenderSelectionAll);
        rule->SetUseTextDisclaimer(TRUE);
        rule->SetTextTemplateTop("");
        rule->SetTextTemplate(InCodePage(m_templates / "Grüße.txt"));
        rule->SetUseHtmlDisclaimer(TRUE);
        rule->SetHtmlTemplateTop("");
        rule->SetHtmlTemplate(InCodePage(m_templates / "Grüße.html"));
        CJobExtendedOptions options = rule->GetExtendedOptions();
        options.SetInlineImages(true);
        rule->SetExtendedOptions(options);
        CStrVector<0> attachments;
        attachments.push_back(InCodePage(m_templates / "Übersicht €.pdf"));
        rule->SetAttachFile(TRUE);
        rule->SetAttachments(attachments);
        CJobs rules;
        rules.push_back(rule);
        CVYRMemoryArchive archive;
        ASSERT_TRUE(rules.Write(archive));
        ASSERT_TRUE(archive.SaveToFile(InCodePage(m_product / "VYRDisclaimer.dat")));
    }

    ProcessResult Submit(const std::string& message)
    {
        WriteText(m_base / "in.eml", message);
        return Service("submit --from max@firma.local --to b@example.org --input " +
                       (m_base / "in.eml").string());
    }

    fs::path m_templates;
};

std::size_t FilesIn(const fs::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}
} // namespace

TEST_F(FileNamesTest, TemplatesAttachmentsPicturesAndTraceCopiesAreFoundByTheirNames)
{
    WriteRule();
    // The rule file holds the names in the system code page, as the interface stores them.
    EXPECT_NE(ReadText(m_product / "VYRDisclaimer.dat")
                  .find("Gr\xFC\xDF"
                        "e.txt"),
              std::string::npos);
    const fs::path traces = m_base / "Kopien Ä";
    fs::create_directories(traces);
    CRegistryKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\VYRAgents\\VYRDisclaimer\\Trace"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Eml", InCodePage(traces)), ERROR_SUCCESS);

    const ProcessResult text = Submit("Subject: Text\r\n\r\nBody\r\n");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The template's text in the message's charset, the attachment under its own name.
    EXPECT_NE(text.out.find("Mit freundlichen Gr"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("JVBERi0xLjQg"), std::string::npos) << text.out; // "%PDF-1.4 " in Base64
    EXPECT_NE(text.out.find("filename*=iso-8859-15''%DCbersicht%20%A4.pdf"), std::string::npos) << text.out;

    const ProcessResult html = Submit("Subject: HTML\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n"
                                      "<html><body><p>Body</p></body></html>\r\n");
    ASSERT_EQ(html.exitCode, 0) << html.err;
    EXPECT_NE(html.out.find("UE5HIHBpY3R1cmU="), std::string::npos) << html.out; // "PNG picture"
    EXPECT_EQ(html.out.find("src=\"名前.png\""), std::string::npos) << "the picture is referenced by cid";

    const std::string log = ReadText(LogPath());
    EXPECT_EQ(log.find("does not exist"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
    EXPECT_EQ(FilesIn(traces), 2u);
}
