// The HTML and EML trace copies of a processed message, written into real folders with real
// summary attributes, over a CDO message written by hand and the SMTP message stand-in.

#include "TraceTestSupport.h"

#include "engine/DumperEml.h"
#include "engine/DumperHtml.h"
#include "engine/TraceCopy.h"
#include "platform/com/ComError.h"
#include "platform/registry/Registry.h"
#include "tests/message/MessageFixtures.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

constexpr const char* kMessageId = "<1234.5678@host>";
// The sender as the dumpers receive it, with quotes; the header table and the author attribute
// show it without them.
constexpr const char* kSender = "\"Max Muster\" <max@example.com>";

// Each test dumps a hand-written CDO message. Create sets m_fake to the object m_cdo holds, so a
// test can change its fields between dumps.
class TraceCopyTest : public TraceTest
{
protected:
    void SetUp() override
    {
        TraceTest::SetUp();
        m_cdo = CFakeCdoMessage::Create(&m_fake);
        m_fake->subject = u"Offer <urgent>";
        m_fake->to = u"\"Anna\" <anna@example.com>";
        m_fake->cc = u"cc@example.com";
        m_fake->attachments = {u"price list.pdf", u"terms.txt"};
    }

    void DumpHtml(const std::string& messageId = kMessageId)
    {
        CDumperHtml(messageId, kSender, m_cdo, &*m_log).Dump();
    }
    void DumpEml(IMailMsgProperties* content, const std::string& messageId = kMessageId)
    {
        CDumperEml(messageId, kSender, m_cdo, content, &*m_log).Dump();
    }

    CFakeCdoMessage* m_fake = nullptr;
    CComPtrT<IMessage> m_cdo;
};

// The table that the HTML copy inserts, with sender, Sent, To, CC and subject, each escaped. The
// Sent cell comes from the fake's sentOn.
std::string Header()
{
    return "\r\n<table border=0 cellpadding=0 cellspacing=4 width=100%% style=\"font-family:Arial; "
           "font-size:10pt; "
           "background-color:#F3F3F2\"><tr>\t<td width=100 valign=top><b>Von/From:</b></td>\t<td colspan=2>  "
           "      "
           "Max Muster &lt;max@example.com&gt;</td></tr><tr>\t<td valign=top><b>Gesendet/Sent:</b></td>\t<td "
           "colspan=2>        15.03.2023 12:00:00</td></tr><tr>\t<td valign=top><b>An/To:</b></td>\t<td "
           "colspan=2>        Anna &lt;anna@example.com&gt;</td></tr><tr>\t<td "
           "valign=top><b>CC:</b></td>\t<td "
           "colspan=2>        cc@example.com</td></tr><tr>\t<td valign=top><b>Betreff/Subject:</b></td>\t<td "
           "colspan=2>      Offer &lt;urgent&gt;</td></tr></table><br>\n";
}
} // namespace

// The table goes right after the opening body tag, which is found whatever its case and
// attributes. The folder value has no separator at the end, and the path still gets one.
TEST_F(TraceCopyTest, HtmlCopyPutsTheHeaderTableAfterTheBodyTag)
{
    SetTraceValue("Html", Folder("html").string()); // no separator at the end
    m_fake->htmlBody = u"<html><BODY class=x>Hello</BODY></html>";
    DumpHtml();

    const fs::path copy = Folder("html") / "1234.5678@host.html";
    EXPECT_EQ("<html><BODY class=x>" + Header() + "Hello</BODY></html>", ReadFile(copy));
    EXPECT_EQ(std::vector<std::string>{"Info: \tMessage saved  [" + copy.string() + "]"}, m_log->Lines());
    struct stat status
    {
    };
    ASSERT_EQ(0, ::stat(copy.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777); // only the service's account reads the mail

    // The category is fixed text, and the comments join the attachment names with a semicolon and
    // a space.
    EXPECT_EQ("Sent mail", Attribute(copy, "user.docsummary.category"));
    EXPECT_EQ("Offer <urgent>", Attribute(copy, "user.summary.subject"));
    EXPECT_EQ("Max Muster <max@example.com>", Attribute(copy, "user.summary.author"));
    EXPECT_EQ("Anna <anna@example.com>", Attribute(copy, "user.summary.title"));
    EXPECT_EQ("price list.pdf; terms.txt", Attribute(copy, "user.summary.comments"));
}

TEST_F(TraceCopyTest, HtmlWithoutBodyTagIsWrittenUnchangedAndPlainTextBecomesAnEscapedPage)
{
    // A trailing slash on the folder gives the same path as none.
    SetTraceValue("Html", Folder("html").string() + "/");
    m_fake->htmlBody = u"<p>no body tag</p>";
    DumpHtml("<first@host>");
    // HTML without a body tag gets no table and is written as it is.
    EXPECT_EQ("<p>no body tag</p>", ReadFile(Folder("html") / "first@host.html"));

    m_fake->htmlBody.clear();
    m_fake->textBody = u"Price < 5 & more\r\n<script>x</script>\r\n";
    DumpHtml("<second@host>");
    // Without an HTML body, the text body is escaped, each CR LF becomes a br tag and a newline,
    // and the result is put in a page of its own after the table.
    EXPECT_EQ("<html><body style=\"font-family:Arial; font-size:10pt\">" + Header() +
                  "Price &lt; 5 &amp; more<br>\n&lt;script&gt;x&lt;/script&gt;<br>\n</body></html>",
              ReadFile(Folder("html") / "second@host.html"));
}

TEST_F(TraceCopyTest, EmlCopyHoldsTheContentByteForByte)
{
    SetTraceValue("Eml", Folder("eml").string());
    // Octets above 127 must come through unchanged, with no code page conversion.
    const std::string content = "Subject: x\r\n\r\nbody \x80\xFF\r\n";
    MessagePtr message = MakeMessage(content);
    DumpEml(message.get());

    const fs::path copy = Folder("eml") / "1234.5678@host.eml";
    EXPECT_EQ(content, ReadFile(copy));
    EXPECT_EQ(std::vector<std::string>{"Info: \tMessage dumped [" + copy.string() + "]"}, m_log->Lines());
    EXPECT_EQ("price list.pdf; terms.txt", Attribute(copy, "user.summary.comments"));

    // An empty content gives no copy and no line; the HTML copy is written all the same.
    SetTraceValue("Html", Folder("html").string());
    m_fake->htmlBody = u"<body>x</body>";
    MessagePtr empty = MakeMessage("");
    DumpEml(empty.get(), "<empty@host>");
    DumpHtml("<empty@host>");
    // Only the first EML copy exists, while the HTML copy for the empty message was written. That
    // makes two log lines, one for each file written.
    EXPECT_EQ(std::vector<std::string>{"1234.5678@host.eml"}, FilesIn(Folder("eml")));
    EXPECT_EQ(std::vector<std::string>{"empty@host.html"}, FilesIn(Folder("html")));
    EXPECT_EQ(2u, m_log->Lines().size());
}

// No copy is made and no line is logged when the trace key is missing, when a folder value is
// empty, when Html is a DWORD rather than a string, or when Eml is a string of 1100 characters.
TEST_F(TraceCopyTest, CopiesAreOffUnlessTheirFolderIsNamed)
{
    MessagePtr message = MakeMessage("Subject: x\r\n\r\nbody\r\n");
    m_fake->htmlBody = u"<body>x</body>";
    DumpHtml(); // no trace key
    DumpEml(message.get());
    SetTraceValue("Html", "");
    SetTraceValue("Eml", "");
    DumpHtml();
    DumpEml(message.get());
    {
        CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_LOCAL_MACHINE, kTraceKey, KEY_ALL_ACCESS));
        ASSERT_EQ(ERROR_SUCCESS, key.SetDword("Html", 1));
        ASSERT_EQ(ERROR_SUCCESS, key.SetString("Eml", std::string(1100, 'x')));
    }
    DumpHtml();
    DumpEml(message.get());
    EXPECT_TRUE(FilesIn(Folder("html")).empty());
    EXPECT_TRUE(FilesIn(Folder("eml")).empty());
    EXPECT_TRUE(m_log->Lines().empty());
}

TEST_F(TraceCopyTest, EveryMessageGetsACopyOfItsOwnAndNoLinkIsFollowed)
{
    SetTraceValue("Html", Folder("html").string());
    m_fake->htmlBody = u"<body>x</body>";
    // A link planted where the next copy would go must not carry it elsewhere.
    const fs::path victim = m_root / "victim";
    std::ofstream(victim) << "untouched";
    // The link sits at the name the first dump would use, so that copy must go elsewhere and leave
    // the victim's text as it was.
    fs::create_symlink(victim, Folder("html") / "same@host.html");

    DumpHtml("<same@host>");
    DumpHtml("<same@host>");
    DumpHtml("");
    DumpHtml("<>");
    DumpHtml("<" + std::string(1000, 'a') + "@host>");

    EXPECT_EQ("untouched", ReadFile(victim));
    const std::vector<std::string> files = FilesIn(Folder("html"));
    EXPECT_EQ((std::vector<std::string>{std::string(200, 'a') + ".html", "message-1.html", "message.html",
                                        "same@host-1.html", "same@host-2.html", "same@host.html"}),
              files);
    EXPECT_EQ(5u, m_log->Lines().size());
}

TEST_F(TraceCopyTest, AFolderThatCannotBeWrittenGivesOneErrorLineAndNoCopy)
{
    // The folder is never created, so creating the file fails. Each dumper logs one error line in
    // its own wording and makes no copy.
    const fs::path missing = m_root / "missing";
    SetTraceValue("Html", missing.string());
    SetTraceValue("Eml", missing.string());
    m_fake->htmlBody = u"<body>x</body>";
    MessagePtr message = MakeMessage("Subject: x\r\n\r\nbody\r\n");
    DumpHtml();
    DumpEml(message.get());
    EXPECT_EQ(
        (std::vector<std::string>{"Error: The system cannot find the file specified.   Failed to create html "
                                  "file '" +
                                      (missing / "1234.5678@host.html").string() + "'",
                                  "Error: The system cannot find the file specified.   Failed to create EML "
                                  "file."}),
        m_log->Lines());
}

TEST_F(TraceCopyTest, AFileSystemWithoutAttributesKeepsTheCopyAndSaysWhy)
{
    // The test is skipped where no such folder can be mounted. There, writing the attributes fails
    // but both copies stay, and each dumper logs the failure before its usual saved or dumped
    // line.
    const fs::path plain = FolderWithoutAttributes();
    if (plain.empty())
        GTEST_SKIP() << "no file system without extended attributes can be mounted here";
    SetTraceValue("Html", plain.string());
    SetTraceValue("Eml", plain.string());
    m_fake->htmlBody = u"<body>x</body>";
    MessagePtr message = MakeMessage("Subject: x\r\n\r\nbody\r\n");
    DumpHtml("<no-attributes@host>");
    DumpEml(message.get(), "<no-attributes@host>");

    const fs::path html = plain / "no-attributes@host.html";
    const fs::path eml = plain / "no-attributes@host.eml";
    EXPECT_TRUE(fs::exists(html));
    EXPECT_EQ("Subject: x\r\n\r\nbody\r\n", ReadFile(eml));
    const std::string why = "Incorrect function.   Failed to call StgOpenStorageEx";
    EXPECT_EQ((std::vector<std::string>{
                  "Info: \tError during dumping message [" + html.string() + "]: " + why,
                  "Info: \tMessage saved  [" + html.string() + "]",
                  "Info: \tError during dumping message [" + eml.string() + "]: " + why,
                  "Info: \tMessage dumped [" + eml.string() + "]",
              }),
              m_log->Lines());
    fs::remove(html);
    fs::remove(eml);
}

TEST_F(TraceCopyTest, ComErrorsLeaveTheHtmlCopyOrBecomeALineOfThePropertyStep)
{
    SetTraceValue("Html", Folder("html").string());
    SetTraceValue("Eml", Folder("eml").string());
    m_fake->htmlBody = u"<body>x</body>";
    MessagePtr message = MakeMessage("Subject: x\r\n\r\nbody\r\n");

    // The properties cannot be read: both copies stay, each says so in its own words.
    m_fake->attachmentsResult = E_FAIL;
    // With the attachments unreadable, the HTML dumper reports an unknown error and the EML dumper
    // gives the system text of E_FAIL. Both then log their copy as written.
    DumpHtml();
    DumpEml(message.get());
    const std::string html = (Folder("html") / "1234.5678@host.html").string();
    const std::string eml = (Folder("eml") / "1234.5678@host.eml").string();
    EXPECT_EQ(
        (std::vector<std::string>{"Info: \tUnknown error during dumping message [" + html + "]",
                                  "Info: \tMessage saved  [" + html + "]",
                                  "Info: \tError during dumping message [" + eml + "]:  - Unspecified error",
                                  "Info: \tMessage dumped [" + eml + "]"}),
        m_log->Lines());

    // A message without a date still has its copy, with an empty date cell.
    m_fake->sentOn.reset();
    DumpHtml("<no-date@host>");
    std::ifstream copy(Folder("html") / "no-date@host.html", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(copy), {}};
    // The Sent cell keeps its leading spaces but has no date after them.
    EXPECT_NE(text.find("<b>Gesendet/Sent:</b></td>\t<td colspan=2>        </td>"), std::string::npos);
}

TEST(TraceFileNameTest, UnsafeCharactersGoAndControlBytesBecomeUnderscores)
{
    // Backslash, slash, colon, star, question mark, quote, angle brackets, bar, tab, CR and LF are
    // removed. Other control bytes below 32 become underscores, and 0x7F and octets above it stay.
    std::string name = "a\\b/c:d*e?f\"g<h>i|j\tk\rl\nm\x01n\x1Fo\x7F\xE4";
    MakeFileNameSafe(name);
    EXPECT_EQ("abcdefghijklm_n_o\x7F\xE4", name);
}
