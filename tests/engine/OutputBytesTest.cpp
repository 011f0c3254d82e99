// The exact bytes the engine writes for a few representative messages, pinned to files under
// tests/data/output: a change that reorders, re-encodes or re-wraps anything shows here even
// when every reading of the message through CDO would still look right. A mismatch leaves the
// bytes written beside the test's working folder as <case>.actual.eml, for comparing.

#include "tests/engine/EngineFixture.h"

#include "common/JobExtendedOptions.h"
#include "common/Replacements.h"
#include "common/StrVector.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace
{
// Fixed header values, not generated ones, so the engine's output can match the pinned files byte
// for byte from one run to the next.
const std::string kHeaders = "From: Max Muster <max.muster@firma.local>\nTo: kunde@example.com\n"
                             "Subject: Angebot\nDate: Mon, 14 Dec 2026 10:00:00 +0100\n"
                             "Message-ID: <pin@firma.local>\nMIME-Version: 1.0\n";

// Builds one quoted-printable line with a soft break. The 22-character chunk repeated 12 times
// gives 264 characters. The cut at 75 falls just after an "e", not inside an =XX escape, so the
// first line with its trailing "=" is 76 characters. The other 189 characters follow as one line.
std::string LongLatin1Line()
{
    std::string line;
    for (int index = 0; index < 12; ++index)
        line += "Gr=FC=DFe aus K=F6ln, ";
    // The "=\r\n" after the first 75 characters is the soft line break that joins both pieces back
    // into one decoded line.
    return line.substr(0, 75) + "=\r\n" + line.substr(75) + "\r\n";
}

std::string Latin1Plain()
{
    // The headers end in bare LF, while the body lines use CR LF, so the pinned bytes show how
    // both kinds of line end come through.
    return MimeMessage(kHeaders + "Content-Type: text/plain; charset=iso-8859-1\n"
                                  "Content-Transfer-Encoding: quoted-printable",
                       "Sehr geehrte Damen und Herren,\r\n\r\nanbei das Angebot.\r\n" + LongLatin1Line() +
                           "Mit freundlichen Gr=FC=DFen\r\n");
}

std::string Utf8Alternative()
{
    // Each alternative part carries the reply-marker line, so text and HTML placement are both
    // pinned for one message.
    return MimeMessage(
        kHeaders + "Content-Type: multipart/alternative;\n\tboundary=\"alt-1\"",
        "This is a multi-part message in MIME format.\r\n\r\n"
        "--alt-1\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
        "Hallo w=C3=B6rld, das Angebot folgt.\r\n\r\n-----Urspr=C3=BCngliche Nachricht-----\r\n"
        "Von: kunde@example.com\r\n"
        "--alt-1\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
        "<html><head><style>p{color:#336699}</style></head><body>\r\n"
        "<p>Hallo w=C3=B6rld, das Angebot folgt.</p><hr>\r\n"
        "<p>-----Urspr=C3=BCngliche Nachricht-----</p></body></html>\r\n"
        "--alt-1--\r\n");
}

// Nested multipart: the plain part holds a typed @@DISCLAIMER@@ position, the HTML part is base64,
// and two attachments follow.
std::string MixedWithAttachment()
{
    std::string base64;
    // Forty identical base64 lines form the PDF attachment body, so the pinned bytes show that a
    // long encoded part passes through unchanged.
    for (int index = 0; index < 40; ++index)
        base64 += "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9GbGF0ZURlY29k\r\n";
    // The note attachment's body has a line that reads like a Content-Type header. It comes after
    // the blank line that ends the part headers, so it is content and must stay as written.
    return MimeMessage(
        kHeaders + "Content-Type: multipart/mixed; boundary=\"mix\"",
        "--mix\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
        "--alt\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
        "Hallo,\r\n@@DISCLAIMER@@\r\nanbei die Zahlen.\r\n"
        "--alt\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "PGh0bWw+PGJvZHk+PHA+SGFsbG8sPC9wPjxwPkBARElTQ0xBSU1FUkBAPC9wPjxwPmFuYmVpIGRp\r\n"
        "ZSBaYWhsZW4uPC9wPjwvYm9keT48L2h0bWw+DQo=\r\n"
        "--alt--\r\n\r\n"
        "--mix\r\nContent-Type: application/pdf; name=\"zahlen.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"zahlen.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
            base64 +
            "--mix\r\nContent-Type: text/plain; name=\"notiz.txt\"\r\n"
            "Content-Disposition: attachment; filename=\"notiz.txt\"\r\n\r\n"
            "Content-Type: text/calendar only as words in an attached note\r\n"
            "--mix--\r\n");
}

std::string Windows1252Html()
{
    // The body uses 8bit transfer encoding with raw bytes above 0x7F, written as escapes, so the
    // pinned output shows whether the windows-1252 charset and those bytes survive.
    return MimeMessage(kHeaders + "Content-Type: text/html; charset=windows-1252\n"
                                  "Content-Transfer-Encoding: 8bit",
                       "<html><body bgcolor=#ffffff>\r\n<p>Gr\xFC\xDF"
                       "e \x80 und \x84Zitat\x93</p>\r\n</body></html>\r\n");
}

// Adds the four disclaimer templates and a rule builder to the engine fixture. Each test writes
// one rule and compares the processed message with its pinned file.
class OutputBytesTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The text template uses the same placeholders as the HTML one, so replaced names show up
        // in both kinds of part.
        WriteFile(TemplatePath("bottom.txt"), "-- \r\n%%VORNAME%% %%NACHNAME%%\r\nTel: %%RUFNUMMER%%\r\n"
                                              "Angebot gilt 14 Tage.\r\n");
        WriteFile(TemplatePath("top.txt"), "[extern] %%VORNAME%%\r\n");
        // In this template the VORNAME placeholder is split by a span tag between its "%%" and its
        // name. The pinned bytes record what the engine makes of a placeholder cut up this way.
        WriteFile(TemplatePath("bottom.html"),
                  "<html><head><title>x</title></head><body lang=DE>"
                  "<p>Mit freundlichen Gr&uuml;&szlig;en</p><p><b>%%<span class=SpellE>VORNAME%%</span> "
                  "%%NACHNAME%%</b><br>Tel: %%RUFNUMMER%%<br>%%E-MAILLINK%%</p></body></html>");
        WriteFile(TemplatePath("top.html"),
                  "<html><body><p style=\"color:#990000\">Extern</p></body></html>");
    }

    // Builds the "Alle" rule with the text disclaimer, the HTML disclaimer, or both. Umlaut
    // handling is set only for text, and top templates are left to each test.
    CRefCountPtr<CJob> Rule(bool text, bool html)
    {
        CRefCountPtr<CJob> rule = NewRule("Alle");
        if (text)
        {
            rule->SetUseTextDisclaimer(1);
            rule->SetTextTemplate(TemplatePath("bottom.txt"));
            rule->SetTextUmlauts(1);
        }
        if (html)
        {
            rule->SetUseHtmlDisclaimer(1);
            rule->SetHtmlTemplate(TemplatePath("bottom.html"));
        }
        return rule;
    }

    // Fails without running the engine when the pinned file is missing. A wrong result code also
    // stops the test before any comparison.
    void ExpectPinned(const std::string& name, const std::string& content)
    {
        const fs::path pinned = fs::path(VYR_SOURCE_DIR) / "tests" / "data" / "output" / (name + ".eml");
        // The file is opened in binary mode so its CR LF pairs are read as stored and are not
        // translated before the byte comparison.
        std::ifstream file(pinned, std::ios::binary);
        ASSERT_TRUE(file) << "no pinned output " << pinned;
        const std::string expected{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const Result result = Process(content);
        ASSERT_EQ(result.result, S_OK);
        if (result.content != expected)
        {
            const fs::path actual = fs::current_path() / (name + ".actual.eml");
            // Truncating replaces the file from an earlier failing run. Binary mode writes the
            // engine's line ends exactly.
            std::ofstream(actual, std::ios::binary | std::ios::trunc) << result.content;
            // The failure does not stop the test (non-fatal), so the actual file has already been
            // written when the report appears.
            ADD_FAILURE() << name << ": the output differs from " << pinned << "; written to " << actual;
        }
    }
};
} // namespace

TEST_F(OutputBytesTest, QuotedPrintableLatin1TextWithReplacementsAndTopTemplate)
{
    REQUIRE_CDO();
    CRefCountPtr<CJob> rule = Rule(true, false);
    rule->SetTextTemplateTop(TemplatePath("top.txt"));
    CReplacements table;
    // Entries set with 1 are active. "Angebot" is in both the subject and the body, so the pinned
    // file shows where replacements reach.
    table.Set("Angebot", "Offerte", 1);
    table.Set("Herren", "Herren und Diverse", 1);
    // The third argument 0 leaves this entry off, so "nie" must not be changed anywhere in the
    // output.
    table.Set("nie", "nicht aktiv", 0);
    rule->SetTextReplacements(table);
    WriteRules({rule});
    ExpectPinned("latin1-plain", Latin1Plain());
}

TEST_F(OutputBytesTest, Utf8AlternativeAtTheReplyMarkers)
{
    REQUIRE_CDO();
    CRefCountPtr<CJob> rule = Rule(true, true);
    rule->SetInsertAtText(1);
    // The text marker holds the single byte 0xFC, while the body has the UTF-8 form of that
    // letter. The pinned output fixes where the text disclaimer ends up.
    rule->SetTextMarkers(CStrVector<0>(std::vector<std::string>{"-----Urspr\xFCngliche Nachricht-----"}));
    // "nicht da" does not occur in the HTML part, so the "<hr>" phrase decides where the
    // disclaimer goes.
    rule->SetHtmlMarkers(CStrVector<0>(std::vector<std::string>{"nicht da", "<hr>"}));
    CReplacements table;
    table.Set("folgt", "folgt morgen", 1);
    rule->SetHtmlReplacements(table);
    CJobExtendedOptions options;
    options.SetHtmlLineBreak(true);
    rule->SetExtendedOptions(options);
    WriteRules({rule});
    ExpectPinned("utf8-alternative", Utf8Alternative());
}

TEST_F(OutputBytesTest, MixedMessageWithAttachmentsAtTheDisclaimerMarker)
{
    REQUIRE_CDO();
    CRefCountPtr<CJob> rule = Rule(true, true);
    // Only the HTML part gets a top template here; the plain part gets just the bottom text
    // disclaimer.
    rule->SetHtmlTemplateTop(TemplatePath("top.html"));
    WriteRules({rule});
    ExpectPinned("mixed-attachment", MixedWithAttachment());
}

TEST_F(OutputBytesTest, Windows1252HtmlKeepsItsCharset)
{
    REQUIRE_CDO();
    // An HTML-only rule, so the single text/html part is the only body that changes.
    CRefCountPtr<CJob> rule = Rule(false, true);
    rule->SetHtmlTemplateTop(TemplatePath("top.html"));
    WriteRules({rule});
    ExpectPinned("windows1252-html", Windows1252Html());
}
