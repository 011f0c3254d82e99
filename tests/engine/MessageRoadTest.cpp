// Messages that reach the CDO message: rule choice, body formats, text and HTML insertion,
// templates in their encodings, dynamic files, attachments, template images, malformed input
// and two threads while the rule file is replaced.

#include "tests/engine/EngineFixture.h"
#include "tests/message/MessageFixtures.h"

#include "common/Users.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// Indentation the engine puts after "Info: " on a skip-reason line. Every expected skip line below
// is built as "Info: " + kSkip + reason, so a change in that indentation shows up in every skip
// case.
const std::string kSkip(22, ' ');
// Indentation of a nested error line, one space shorter than kSkip. Expected errors are built as
// "Error: " + kNested + message.
const std::string kNested(21, ' ');
// The display form of the From header. It also stands in the "Sender (In)" and "Sender (Out)"
// lines that ProcessedLines expects, so the sender of every message here must be written exactly
// this way.
const std::string kFrom = "Max Muster <max.muster@firma.local>";

// A single text/plain part whose body defaults to "Hallo\r\n". Tests compare the read-back text
// against that body followed by the filled template.
std::string PlainMessage(const std::string& body = "Hallo\r\n")
{
    return MimeMessage("From: " + kFrom +
                           "\nTo: kunde@example.com\nSubject: Angebot\nMessage-ID: <p1@firma.local>\n"
                           "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii",
                       body);
}

// One text and one HTML alternative with the same greeting, so both insertions can run and the
// logged format reads "HTML+PlainText".
std::string AlternativeMessage()
{
    return MimeMessage("From: " + kFrom +
                           "\nTo: kunde@example.com\nSubject: Angebot\nMessage-ID: <a1@firma.local>\n"
                           "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b1\"",
                       "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHallo\r\n"
                       "--b1\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
                       "<html><body><p>Hallo</p></body></html>\r\n--b1--\r\n");
}

// HTML with no text part. It shows that a text-only rule still runs its text insertion while the
// HTML stays readable.
std::string HtmlOnlyMessage()
{
    return MimeMessage("From: " + kFrom +
                           "\nTo: kunde@example.com\nSubject: Angebot\nMessage-ID: <h1@firma.local>\n"
                           "MIME-Version: 1.0\nContent-Type: text/html; charset=us-ascii",
                       "<html><body><p>Hallo</p></body></html>\r\n");
}

// A message whose only part is an attachment, so it has neither a text nor an HTML body and its
// logged format is empty.
std::string AttachmentOnlyMessage()
{
    return MimeMessage(
        "From: " + kFrom +
            "\nTo: kunde@example.com\nSubject: Angebot\nMessage-ID: <n1@firma.local>\n"
            "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"m1\"",
        "--m1\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
        "\r\nJVBERi0xLjQK\r\n--m1--\r\n");
}

// The lines from "Sender (In)" on, for a message processed with the rule.
std::vector<std::string> ProcessedLines(const std::string& format, const std::string& rule,
                                        const std::string& added, int replacements, int attached)
{
    // Six lines in the order the engine writes them. Example: ("PlainText", "Alle", "PlainText",
    // 2, 0) gives "Disclaimer(s) added: PlainText | 2 replacements | 0 file(s) attached". The 2
    // counts the two placeholders of bottom.txt; a message with both templates filled counts 4.
    return {"Info: \tSender (In):      " + kFrom,
            "Info: \tFormat: " + format,
            "Info: \tMessage processed based on rule [" + rule + "]:",
            "Info: \tDisclaimer(s) added: " + added + " | " + std::to_string(replacements) +
                " replacements | " + std::to_string(attached) + " file(s) attached",
            "Info: \tMessage released back to SMTP",
            "Info: \tSender (Out):     " + kFrom};
}

// The log lines after the six detection lines.
std::vector<std::string> AfterDetection(const std::vector<std::string>& lines)
{
    // Drops the first six lines. With six or fewer it returns an empty list, so a message that
    // stopped during detection compares unequal to any ProcessedLines result instead of matching
    // part of it.
    return lines.size() > 6 ? std::vector<std::string>(lines.begin() + 6, lines.end())
                            : std::vector<std::string>{};
}

GMimeMessage* ParseWithGMime(const std::string& content)
{
    // Initialisation is repeated on each call, so the helper needs no setup of its own in the
    // test.
    g_mime_init();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(content.data(), content.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // Null when no message can be built from the content; the caller must unref a non-null result.
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

// The first multipart of that subtype in the tree, the entity itself included.
GMimeObject* FindMultipart(GMimeObject* entity, const char* subtype)
{
    // Null, leaves and non-multipart containers end the search. Only multipart children are
    // descended, depth first, so the first match in document order wins.
    if (entity == nullptr || !GMIME_IS_MULTIPART(entity))
        return nullptr;
    if (g_mime_content_type_is_type(g_mime_object_get_content_type(entity), "multipart", subtype))
        return entity;
    // The entity itself is checked before its children, so when related parts nest the outermost
    // one is found.
    for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(entity)); ++i)
        if (GMimeObject* found =
                FindMultipart(g_mime_multipart_get_part(GMIME_MULTIPART(entity), i), subtype))
            return found;
    return nullptr;
}

// A leaf's content with its transfer encoding undone.
std::string DecodedContent(GMimeObject* entity)
{
    // Returns empty for null or for a multipart, so a missing part simply compares unequal to the
    // expected bytes.
    if (entity == nullptr || !GMIME_IS_PART(entity))
        return {};
    GMimeStream* memory = g_mime_stream_mem_new();
    // Writing the data wrapper to a stream undoes the part's transfer encoding, so base64 pictures
    // come back as their original bytes.
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(entity)), memory);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
    // Copies the bytes out before the stream that holds them is released.
    std::string content(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(memory);
    return content;
}

bool Contains(const std::u16string& text, const std::u16string& part)
{
    return text.find(part) != std::u16string::npos;
}

class MessageRoadTest : public EngineTest
{
protected:
    // Every test starts with the two default templates, each holding two placeholders. Tests that
    // need other templates overwrite these files after SetUp.
    void SetUp() override
    {
        EngineTest::SetUp();
        WriteFile(TemplatePath("bottom.txt"), "-- \r\n%%VORNAME%% %%NACHNAME%%\r\n");
        WriteFile(
            TemplatePath("bottom.html"),
            "<html><head><title>x</title></head><body lang=DE><p>%%VORNAME%% %%NACHNAME%%</p></body></html>");
    }

    // A rule for every sender with only the text template switched on. The name tells rules apart
    // in the "processed based on rule" line.
    CRefCountPtr<CJob> TextRule(const std::string& name = "Alle")
    {
        CRefCountPtr<CJob> rule = NewRule(name);
        rule->SetUseTextDisclaimer(1);
        rule->SetTextTemplate(TemplatePath("bottom.txt"));
        return rule;
    }
    // Adds the HTML template to TextRule, so both bodies of an alternative message get a
    // disclaimer.
    CRefCountPtr<CJob> BothRule(const std::string& name = "Alle")
    {
        CRefCountPtr<CJob> rule = TextRule(name);
        rule->SetUseHtmlDisclaimer(1);
        rule->SetHtmlTemplate(TemplatePath("bottom.html"));
        return rule;
    }
};
} // namespace

TEST_F(MessageRoadTest, PlainTextMessageGetsTheFilledTemplate)
{
    REQUIRE_CDO();
    // The rule file is written before Process runs, because the engine reads its rules from that
    // file when a processor handles the message.
    WriteRules({TextRule()});
    const Result result = Process(PlainMessage());
    EXPECT_EQ(AfterDetection(result.lines), ProcessedLines("PlainText", "Alle", "PlainText", 2, 0));
    const MessageView view = ReadBack(result.content);
    // The original body comes first, then the template with both placeholders filled from the
    // sender's directory entry, then one more line end.
    EXPECT_EQ(view.text, u"Hallo\r\n-- \r\nMax Muster\r\n\r\n");
}

TEST_F(MessageRoadTest, BodyFormatsDecideWhichInsertionsRun)
{
    REQUIRE_CDO();
    struct Case
    {
        const char* name;
        std::string content;
        bool htmlTemplate;
        std::string format;
        std::string added;
        int replacements;
    };
    // Each case names the format the engine detects and the insertions it reports; the replacement
    // count is 2 per filled template.
    const std::vector<Case> cases = {
        {"both parts, both templates", AlternativeMessage(), true, "HTML+PlainText", "HTML+PlainText", 4},
        {"HTML only, text rule: the text insertion runs", HtmlOnlyMessage(), false, "HTML", "PlainText", 2},
        {"neither part, text rule", AttachmentOnlyMessage(), false, "", "PlainText", 2},
    };
    for (const Case& c : cases)
    {
        // The rule file is rewritten on each pass, so a case never sees the previous case's rule.
        WriteRules({c.htmlTemplate ? BothRule() : TextRule()});
        const Result result = Process(c.content);
        EXPECT_EQ(AfterDetection(result.lines), ProcessedLines(c.format, "Alle", c.added, c.replacements, 0))
            << c.name;
        const MessageView view = ReadBack(result.content);
        EXPECT_TRUE(Contains(view.text, u"Max Muster")) << c.name;
        if (c.htmlTemplate)
        {
            // The disclaimer paragraph goes before the closing body tag, with a line break on each
            // side. The template's head and its own body tags are not copied.
            EXPECT_EQ(view.html, u"<html><body><p>Hallo</p><br><p>Max Muster</p><br></body></html>\r\n")
                << c.name;
        }
        // Checked by comparing content, because only the HTML-only case is built from
        // HtmlOnlyMessage.
        if (c.content == HtmlOnlyMessage())
        {
            EXPECT_TRUE(view.hasHtml && Contains(view.html, u"<p>Hallo</p>")) << "the HTML stays visible";
        }
    }
}

TEST_F(MessageRoadTest, SkipsBeforeInsertionLeaveTheMessageAsItCame)
{
    REQUIRE_CDO();
    // Five rules, each stopping the message at a different check before anything is inserted:
    // nothing switched on, only files, another domain, switched off, and only an HTML template.
    CRefCountPtr<CJob> nothing = NewRule("Nichts");
    CRefCountPtr<CJob> onlyFiles = NewRule("Nur Dateien");
    onlyFiles->SetAttachFile(1);
    onlyFiles->SetAttachments(std::vector<std::string>{TemplatePath("bottom.txt")});
    CRefCountPtr<CJob> otherSender = TextRule("Andere");
    otherSender->SetSenderSelection(CJob::SenderSelectionDomain);
    otherSender->SetSenderDomain("example.org");
    CRefCountPtr<CJob> inactive = TextRule("Aus");
    inactive->SetActive(0);
    CRefCountPtr<CJob> htmlOnly = NewRule("Nur HTML");
    htmlOnly->SetUseHtmlDisclaimer(1);
    htmlOnly->SetHtmlTemplate(TemplatePath("bottom.html"));

    struct Case
    {
        const char* name;
        std::vector<CRefCountPtr<CJob>> rules;
        std::string skipLine;
    };
    // The inactive rule and the other-domain rule share one file, so that case checks that neither
    // applies. In every case the last log line names the reason.
    const std::vector<Case> cases = {
        {"no rule applies", {inactive, otherSender}, kSkip + "No disclaimer defined for this sender."},
        {"nothing to do",
         {nothing},
         kSkip + "Skipping e-mail because there is no disclaimer nor files to attach."},
        {"only files: no body type",
         {onlyFiles},
         kSkip + "Skipping e-mail because there is no disclaimer defined for this body type."},
        {"HTML rule, plain message",
         {htmlOnly},
         kSkip + "Skipping e-mail because there is no disclaimer defined for this body type."},
    };
    const std::string content = PlainMessage();
    for (const Case& c : cases)
    {
        WriteRules(c.rules);
        const Result result = Process(content);
        ASSERT_FALSE(result.lines.empty()) << c.name;
        EXPECT_EQ(result.lines.back(), "Info: " + c.skipLine) << c.name;
        // A skipped message must come back byte for byte as it was passed in.
        EXPECT_EQ(result.content, content) << c.name;
    }
}

TEST_F(MessageRoadTest, FirstMatchingRuleOfTheListWins)
{
    REQUIRE_CDO();
    // Both rules match the sender: the first because it is for everyone, the second because it
    // names the sender's address among its users.
    CRefCountPtr<CJob> first = TextRule("Erste");
    CRefCountPtr<CJob> second = TextRule("Zweite");
    second->SetSenderSelection(CJob::SenderSelectionUnitsAndSenders);
    second->GetSenders()->insert(CRefCountPtr<CUser>(new CUser("jemand", "max.muster@firma.local")));
    WriteRules({first, second});
    EXPECT_EQ(AfterDetection(Process(PlainMessage()).lines)[2],
              "Info: \tMessage processed based on rule [Erste]:");

    // Excluded by a subject phrase, the next rule takes the message.
    first->SetExcludeBySubject(1);
    // The phrase matches the subject "Angebot" of PlainMessage. The changed rule takes effect only
    // once the rule file is written again.
    first->SetSubjectPhrases(std::vector<std::string>{"Angebot"});
    WriteRules({first, second});
    EXPECT_EQ(AfterDetection(Process(PlainMessage()).lines)[2],
              "Info: \tMessage processed based on rule [Zweite]:");
}

// Several rules on one field in a row: each is tested against the sender's own value, not the
// first rule's outcome.
TEST_F(MessageRoadTest, DirectoryFieldRulesTestTheSendersValues)
{
    REQUIRE_CDO();
    struct Field
    {
        const char* name;
        const char* pattern;
    };
    struct Case
    {
        std::vector<Field> fields; // one rule each, named by its position, before a rule for all
        const char* chosen;
    };
    // Most cases expect "Feld 2": the first field rule must miss and the second hit. That holds
    // only if each rule is tested against the sender's own value, not against a result left by the
    // rule before it.
    const std::vector<Case> cases = {
        {{{"Abteilung", "Einkauf"}, {"Abteilung", "vertrieb"}}, "Feld 2"},
        {{{"Abteilung", "Einkauf*"}, {"Abteilung", "Vert*"}, {"Abteilung", "*trieb"}}, "Feld 2"},
        {{{"Abteilung", "Vertrieb Nord"}, {"Firma", "*GmbH*"}}, "Feld 2"},
        // Proxy addresses are matched without their type prefix.
        {{{"Proxy-Adressen", "SMTP:mm@firma.local"}, {"Proxy-Adressen", "MM@firma.local"}}, "Feld 2"},
        {{{"Proxy-Adressen", "*@example.com"}, {"Proxy-Adressen", "*@firma.local"}}, "Feld 2"},
        // A field the sender has no value for matches only the catch-all patterns.
        {{{"Benutzerdefiniertes Attribut 02", "x"}, {"Benutzerdefiniertes Attribut 02", "*"}}, "Feld 2"},
        {{{"Benutzerdefiniertes Attribut 01", ""}, {"Benutzerdefiniertes Attribut 01", "Kostenstelle*"}},
         "Feld 2"},
        // A field the catalogue does not know matches nothing.
        {{{"Unbekannt", "*"}, {"Unbekannt", ""}}, "Alle"},
    };
    for (const Case& c : cases)
    {
        std::vector<CRefCountPtr<CJob>> rules;
        for (const Field& field : c.fields)
        {
            // The name comes from the rule's 1-based position, taken before the rule is added, so
            // the first field rule is "Feld 1". The rule for all senders goes last, and "Alle" is
            // chosen only when no field rule matches.
            CRefCountPtr<CJob> rule = TextRule("Feld " + std::to_string(rules.size() + 1));
            rule->SetSenderSelection(CJob::SenderSelectionDirectoryField);
            rule->SetSenderFieldName(field.name);
            rule->SetSenderFieldPattern(field.pattern);
            rules.push_back(rule);
        }
        rules.push_back(TextRule("Alle"));
        WriteRules(rules);
        // The chosen rule is read from the third line after detection. The failure message names
        // the last field and pattern of the case.
        EXPECT_EQ(AfterDetection(Process(PlainMessage()).lines)[2],
                  std::string("Info: \tMessage processed based on rule [") + c.chosen + "]:")
            << c.fields.back().name << " " << c.fields.back().pattern;
    }
}

TEST_F(MessageRoadTest, ExcludedSenderWithoutNameStandsForSendersTheDirectoryDoesNotKnow)
{
    REQUIRE_CDO();
    // The old settings file's exclusions are users without a canonical name.
    CRefCountPtr<CJob> first = TextRule("Erste");
    // The excluded entry has an address but an empty canonical name.
    first->SetExcludeSenders(1);
    first->GetExcludedSenders()->insert(CRefCountPtr<CUser>(new CUser("", "extern.example")));
    WriteRules({first, TextRule("Zweite")});
    // A sender the directory does not know falls under the nameless exclusion, so the first rule
    // is skipped for it. The directory's own sender, in the next check, still gets the first rule.
    EXPECT_EQ(AfterDetection(Process(PlainMessage(), "unbekannt@firma.local").lines)[2],
              "Info: \tMessage processed based on rule [Zweite]:");
    EXPECT_EQ(AfterDetection(Process(PlainMessage()).lines)[2],
              "Info: \tMessage processed based on rule [Erste]:");
}

TEST_F(MessageRoadTest, FailedDirectoryLookupFindsNoRule)
{
    REQUIRE_CDO();
    WriteRules({TextRule()});
    CRegistryKey settings;
    // Points the directory settings at an LDIF file that does not exist, so the sender lookup
    // fails while the rule file itself is fine.
    settings.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
    settings.SetString("Url", "ldif://" + (ProductFolder() / "missing.ldif").string());
    const std::string content = PlainMessage();
    const Result result = Process(content);
    // Only the last four lines are compared; the call is expected to write at least these four.
    const std::vector<std::string> tail(result.lines.end() - 4, result.lines.end());
    // The line after the failure says why.
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "Error: \tError:  Failed to get sender's data from ActiveDirectory (which "
                        "is actually necessary for processing).",
                        "Error: \tThe directory file " + (ProductFolder() / "missing.ldif").string() +
                            " cannot be read.",
                        "Info: \tSender (In):      " + kFrom,
                        "Info: " + kSkip + "No disclaimer defined for this sender."}));
    // Without sender data no rule applies, and the content is left untouched.
    EXPECT_EQ(result.content, content);
}

TEST_F(MessageRoadTest, TemplatesInEveryEncodingAndUnreadableOnes)
{
    REQUIRE_CDO();
    // "Grüße" in UTF-16 with a mark, and in the 8-bit code page.
    WriteFile(TemplatePath("utf16.txt"), std::string("\xFF\xFEG\0r\0\xFC\0\xDF\0e\0", 12));
    WriteFile(TemplatePath("ansi.txt"), "Gr\xFC\xDF"
                                        "e");
    // Both encodings must read back as the same text.
    for (const char* name : {"utf16.txt", "ansi.txt"})
    {
        CRefCountPtr<CJob> rule = TextRule();
        rule->SetTextTemplate(TemplatePath(name));
        WriteRules({rule});
        // The expected text is the body, the template's text, then two line ends, whichever
        // encoding the file used.
        EXPECT_EQ(ReadBack(Process(PlainMessage()).content).text, u"Hallo\r\nGr\u00fc\u00dfe\r\n\r\n")
            << name;
    }

    // A missing bottom template: its error line; the top template alone still goes in.
    WriteFile(TemplatePath("top.txt"), "OBEN");
    CRefCountPtr<CJob> rule = TextRule();
    // The bottom template points at a file that does not exist, while the top template does exist.
    rule->SetTextTemplate(TemplatePath("missing.txt"));
    rule->SetTextTemplateTop(TemplatePath("top.txt"));
    WriteRules({rule});
    const Result result = Process(PlainMessage());
    const std::string prefix =
        "Error: " + kNested + "Failed to read disclaimer file \"" + TemplatePath("missing.txt") + "\". ";
    // Only the start of the error line is compared, because the reason that follows comes from the
    // system.
    EXPECT_EQ(AfterDetection(result.lines)[2].rfind(prefix, 0), 0u) << AfterDetection(result.lines)[2];
    // The top template goes above the body, with an empty line between them.
    EXPECT_EQ(ReadBack(result.content).text, u"OBEN\r\n\r\nHallo\r\n\r\n");

    // Nothing readable at all: nothing added, the body stays as it came.
    rule->SetTextTemplateTop("");
    // With the top template cleared, no template of this rule can be read.
    WriteRules({rule});
    const Result none = Process(PlainMessage());
    // The last line is still "Sender (Out)", so the message counts as processed although nothing
    // was added.
    EXPECT_EQ(none.lines.back(), "Info: \tSender (Out):     " + kFrom);
    EXPECT_EQ(ReadBack(none.content).text, u"Hallo\r\n");
}

TEST_F(MessageRoadTest, DynamicFilesAreTakenAsWritten)
{
    REQUIRE_CDO();
    WriteFile(TemplatePath("dynamic.txt"), "Aktion %%VORNAME%%");
    WriteFile(TemplatePath("empty.txt"), "");
    CRefCountPtr<CJob> rule = NewRule("Dynamisch");
    rule->SetUseDynamicFiles(1);
    rule->SetDynamicTextFile(TemplatePath("dynamic.txt"));
    WriteRules({rule});
    // Placeholders in a dynamic file are not filled; its text goes below the body exactly as
    // written.
    EXPECT_EQ(ReadBack(Process(PlainMessage()).content).text, u"Hallo\r\n\r\nAktion %%VORNAME%%\r\n");

    rule->SetDynamicTextFile(TemplatePath("empty.txt"));
    WriteRules({rule});
    const std::string content = PlainMessage();
    const Result result = Process(content);
    // An empty dynamic file logs an error and adds nothing.
    EXPECT_EQ(AfterDetection(result.lines)[2],
              "Error: " + kNested + "Dynamic file [" + TemplatePath("empty.txt") + "] no contents.");
    EXPECT_EQ(ReadBack(result.content).text, u"Hallo\r\n");
}

TEST_F(MessageRoadTest, RuleFilesAreAttachedAndFailuresLogged)
{
    REQUIRE_CDO();
    WriteFile(TemplatePath("preise.pdf"), "%PDF-1.4\n");
    fs::create_directories(ProductFolder() / "Ordner");
    CRefCountPtr<CJob> rule = TextRule();
    rule->SetAttachFile(1);
    // One file that exists, one that does not, and one folder; only the first can be attached.
    rule->SetAttachments(std::vector<std::string>{TemplatePath("preise.pdf"), TemplatePath("fehlt.pdf"),
                                                  (ProductFolder() / "Ordner").string()});
    WriteRules({rule});
    const Result result = Process(PlainMessage());
    const std::vector<std::string> lines = AfterDetection(result.lines);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2],
              "Error: " + kNested + "Attachment \"" + TemplatePath("fehlt.pdf") + "\" does not exist.");
    // The reason after the folder name comes from the system, so only the prefix is matched.
    EXPECT_EQ(lines[3].rfind("Error: " + kNested + "Failed to attach file \"" +
                                 (ProductFolder() / "Ordner").string() + "\". ",
                             0),
              0u)
        << lines[3];
    EXPECT_EQ(lines[5], "Info: \tDisclaimer(s) added: PlainText | 2 replacements | 1 file(s) attached");
    const MessageView view = ReadBack(result.content);
    // Attachments are listed by name only, and the two failures add nothing.
    EXPECT_EQ(view.attachments, std::vector<std::u16string>{u"preise.pdf"});
    EXPECT_TRUE(Contains(view.text, u"Max Muster"));
}

TEST_F(MessageRoadTest, TemplateImagesBecomeRelatedParts)
{
    REQUIRE_CDO();
    WriteFile(TemplatePath("logo.gif"), "GIF89a");
    // One picture exists beside the template and one does not.
    WriteFile(TemplatePath("bottom.html"),
              "<body><img src=\"logo.gif\"><img src=\"fehlt.gif\"> %%VORNAME%%</body>");
    CRefCountPtr<CJob> rule = BothRule();
    WriteRules({rule});
    const Result result = Process(AlternativeMessage());
    const MessageView view = ReadBack(result.content);
    // An existing picture is referred to by Content-ID and goes into the message as a part that
    // carries that ID.
    EXPECT_TRUE(Contains(view.html, u"<img src=\"cid:logo.gif\">"));
    EXPECT_TRUE(Contains(view.html, u"<img src=\"fehlt.gif\">")) << "a missing image stays as it is";
    EXPECT_NE(result.content.find("Content-ID: <logo.gif>"), std::string::npos);
    EXPECT_TRUE(Contains(view.text, u"Max Muster"));
}

// The "cid:" reference in the HTML and the picture's Content-ID match byte for byte, whatever the
// picture's name holds, and a MIME reader finds the picture through the reference.
TEST_F(MessageRoadTest, PictureReferencesMatchTheirContentIdsByteForByte)
{
    REQUIRE_CDO();
    // Each pair holds a file name and the Content-ID the engine is expected to give it: lower
    // case, with spaces, non-ASCII bytes and signs such as '%' and '=' written as '=' plus two hex
    // digits.
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"Mein Logo.gif", "mein=20logo.gif"},
        {"B\xC3\xBCrologo.gif", "b=C3=BCrologo.gif"},
        {"\xD0\x9B\xD0\xBE\xD0\xB3\xD0\xBE.gif", "=D0=9B=D0=BE=D0=B3=D0=BE.gif"},
        {"Caf\xC3\xA9.gif", "caf=C3=A9.gif"},
        {"50%=x.gif", "50=25=3Dx.gif"},
    };
    std::string html = "\xEF\xBB\xBF<body>";
    for (const auto& [file, id] : pictures)
    {
        // Each picture's bytes include its own name, so a picture found through the wrong ID fails
        // the content check.
        WriteFile(TemplatePath(file), "GIF89a " + file);
        html += "<img src=\"" + file + "\">";
    }
    WriteFile(TemplatePath("bottom.html"), html + "</body>");
    WriteRules({BothRule()});
    const Result result = Process(AlternativeMessage());

    GMimeMessage* parsed = ParseWithGMime(result.content);
    ASSERT_NE(parsed, nullptr);
    GMimeObject* related = FindMultipart(g_mime_message_get_mime_part(parsed), "related");
    ASSERT_NE(related, nullptr) << result.content;
    // The first part of the related multipart holds the HTML; its transfer encoding is undone
    // before it is searched.
    const std::string htmlRead = DecodedContent(g_mime_multipart_get_part(GMIME_MULTIPART(related), 0));
    for (const auto& [file, id] : pictures)
    {
        SCOPED_TRACE(file);
        EXPECT_NE(htmlRead.find("<img src=\"cid:" + id + "\">"), std::string::npos) << htmlRead;
        // The header must stand on a line of its own, with the same bytes as the reference.
        EXPECT_NE(result.content.find("\r\nContent-ID: <" + id + ">\r\n"), std::string::npos);
        GMimeObject* picture =
            g_mime_multipart_get_subpart_from_content_id(GMIME_MULTIPART(related), id.c_str());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(DecodedContent(picture), "GIF89a " + file);
    }
    g_object_unref(parsed);
}

TEST_F(MessageRoadTest, PicturesNamedThroughValuesComeOnlyFromTheTemplateFolder)
{
    REQUIRE_CDO();
    // One picture beside the template, one outside the template folder, and a link inside the
    // folder that points to the outside file.
    WriteFile(TemplatePath("mmuster.gif"), "GIF89a beside the template");
    WriteFile((ProductFolder() / "outside.gif").string(), "GIF89a outside the folder");
    std::filesystem::create_symlink(ProductFolder() / "outside.gif", TemplatePath("link.gif"));
    // The rule file is written once. The template file is rewritten between the two messages and
    // read again for each.
    WriteRules({BothRule()});

    // The sender's alias names a picture beside the template.
    WriteFile(TemplatePath("bottom.html"), "<body><img src=\"%%ALIAS%%.gif\"></body>");
    const Result named = Process(AlternativeMessage());
    // The sender's alias is expected to fill in as "mmuster", naming the picture beside the
    // template.
    EXPECT_TRUE(Contains(ReadBack(named.content).html, u"<img src=\"cid:mmuster.gif\">"));
    EXPECT_NE(named.content.find("Content-ID: <mmuster.gif>"), std::string::npos);

    // No other file of the server: none outside the folder, none that a link inside leads out
    // to, none that the name of one of the message's attachments names.
    WriteFile(TemplatePath("bottom.html"), "<body><img src=\"../outside.gif\"><img src=\"link.gif\">"
                                           "<img src=\"%%ATTACHMENT_LISTE%%\"></body>");
    // The message carries an attachment named like the picture beside the template, so the
    // attachment-list placeholder expands to a name that exists in the folder.
    const std::string withAttachment = MimeMessage(
        "From: " + kFrom +
            "\nTo: kunde@example.com\nSubject: Bild\nMessage-ID: <i1@firma.local>\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=\"m1\"",
        "--m1\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<html><body>Hallo</body></html>\r\n"
        "--m1\r\nContent-Type: image/gif; name=\"mmuster.gif\"\r\nContent-Disposition: attachment; "
        "filename=\"mmuster.gif\"\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n--m1--\r\n");
    const Result other = Process(withAttachment);
    const std::u16string html = ReadBack(other.content).html;
    // The name that came from the attachment list stays a plain reference and is not embedded.
    EXPECT_TRUE(Contains(html, u"<img src=\"mmuster.gif\">"));
    // No picture is embedded at all: not the outside file, not the link's target, and not the file
    // named through the attachment.
    EXPECT_EQ(other.content.find("Content-ID"), std::string::npos);
    EXPECT_EQ(other.content.find("outside the folder"), std::string::npos);
}

TEST_F(MessageRoadTest, MalformedMessagesLeaveProcessedOrAsTheyCame)
{
    REQUIRE_CDO();
    WriteRules({BothRule()});
    // The header is left open: each case adds its own Content-Type and empty line, or nothing.
    const std::string head = "From: " + kFrom + "\r\nSubject: Kaputt\r\nMessage-ID: <k@x>\r\n";
    std::string deep = head + "Content-Type: multipart/mixed; boundary=\"d0\"\r\n\r\n";
    // Each pass adds a delimiter of the previous boundary and the header of a new multipart with
    // the next boundary. Together with d0 this gives 200 levels, with no closing delimiter and no
    // leaf.
    for (int level = 1; level < 200; ++level)
        deep += "--d" + std::to_string(level - 1) + "\r\nContent-Type: multipart/mixed; boundary=\"d" +
                std::to_string(level) + "\"\r\n\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing boundary", head + "Content-Type: multipart/mixed\r\n\r\nText\r\n"},
        {"wrong boundary", head + "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n--y\r\n\r\nText\r\n"},
        {"headers without body", head},
        {"body without headers", "\r\nnur Text\r\n"},
        {"8-bit header", head + "X-Name: M\xFCller\r\n\r\nText\r\n"},
        {"unknown charset", head + "Content-Type: text/plain; charset=x-unbekannt\r\n\r\nText\r\n"},
        {"garbage base64", head + "Content-Transfer-Encoding: base64\r\n\r\n!!!*** ###\r\n"},
        {"nesting 200 deep", deep},
        {"1 MB header line", head + "X-Long: " + std::string(1024 * 1024, 'a') + "\r\n\r\nText\r\n"},
        {"empty content", ""},
    };
    for (const auto& [name, content] : cases)
    {
        const Result result = Process(content);
        // Every case must return S_OK, whatever happened to the message.
        EXPECT_EQ(result.result, S_OK) << name;
        // A message counts as processed only when its last log line is "Sender (Out)". Otherwise
        // it must be byte for byte what came in; if processed, CDO must still open it.
        const bool processed =
            !result.lines.empty() && result.lines.back().rfind("Info: \tSender (Out):", 0) == 0;
        if (!processed)
            EXPECT_EQ(result.content, content) << name << ": not processed, so it must be as it came";
        else
            EXPECT_TRUE(ReadBack(result.content).opened) << name;
    }
}

TEST_F(MessageRoadTest, TwoThreadsWhileTheRuleFileIsReplaced)
{
    REQUIRE_CDO();
    WriteRules({TextRule("Regel A")});
    // stop is set only after both workers have joined, so the rule file keeps being replaced
    // during every message the workers handle.
    std::atomic<bool> stop = false;
    std::thread writer(
        [&]
        {
            // Alternates two rules that differ only in name, so every version of the file yields
            // the same text. A wrong body can then only come from a rule file read while it was
            // being replaced.
            for (int round = 0; !stop; ++round)
                WriteRules({TextRule(round % 2 == 0 ? "Regel B" : "Regel A")});
        });
    std::atomic<int> processed = 0;
    std::atomic<int> wrong = 0;
    auto worker = [&]
    {
        for (int index = 0; index < 40; ++index)
        {
            // Each pass builds its own message and processor; only the log and the rule file are
            // shared between the threads.
            CMailMessage* message = CCategorizer(std::vector<std::string>{})
                                        .Categorize(PlainMessage(), "max.muster@firma.local", {"k@x"});
            ISMTPSinkProcessor* processor = NewProcessor();
            processor->ProcessMessage(&Log(), 0, 0, message, 0);
            processor->Release();
            const std::u16string text = ReadBack(message->GetContent()).text;
            if (text == u"Hallo\r\n-- \r\nMax Muster\r\n\r\n")
                ++processed;
            else
                ++wrong;
            message->Release();
        }
    };
    std::thread first(worker);
    std::thread second(worker);
    first.join();
    second.join();
    stop = true;
    writer.join();
    // Two workers with 40 messages each.
    EXPECT_EQ(processed, 80);
    EXPECT_EQ(wrong, 0);
    // No rule file read may fail: no line written during the run may start with "Error".
    for (const std::string& line : NewLogLines())
        EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;
}

TEST_F(MessageRoadTest, PositionModeAndTopTemplatesInBothBodies)
{
    REQUIRE_CDO();
    WriteFile(TemplatePath("top.txt"), "OBEN");
    WriteFile(TemplatePath("top.html"), "<html><body><b>OBEN</b></body></html>");
    CRefCountPtr<CJob> rule = BothRule();
    // With this setting, the expected bodies show the bottom template replacing the @@DISCLAIMER@@
    // marker in place, without the line breaks added when it goes at the body's end.
    rule->SetInsertAtText(0);
    rule->SetTextTemplateTop(TemplatePath("top.txt"));
    rule->SetHtmlTemplateTop(TemplatePath("top.html"));
    WriteRules({rule});
    // Both parts carry the marker between two lines, so both replacements can be checked in place.
    const std::string content =
        MimeMessage("From: " + kFrom +
                        "\nTo: kunde@example.com\nSubject: Angebot\nMessage-ID: <t1@firma.local>\n"
                        "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b1\"",
                    "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nA\r\n@@DISCLAIMER@@\r\nB\r\n"
                    "--b1\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
                    "<html><body><p>A</p>@@DISCLAIMER@@<p>B</p></body></html>\r\n--b1--\r\n");
    const Result result = Process(content);
    EXPECT_EQ(AfterDetection(result.lines), ProcessedLines("HTML+PlainText", "Alle", "HTML+PlainText", 4, 0));
    const MessageView view = ReadBack(result.content);
    // The top template and an empty line come first, and the marker line gives way to the filled
    // template.
    EXPECT_EQ(view.text, u"OBEN\r\n\r\nA\r\n-- \r\nMax Muster\r\n\r\nB\r\n\r\n");
    // Only the top template's body content goes in, right after the opening body tag.
    EXPECT_EQ(view.html, u"<html><body><b>OBEN</b><p>A</p><p>Max Muster</p><p>B</p></body></html>\r\n");
}

TEST_F(MessageRoadTest, MessageWithoutDateGetsBothTraceCopiesWithAnEmptyDateCell)
{
    REQUIRE_CDO();
    const std::filesystem::path folder = ProductFolder() / "Trace";
    std::filesystem::create_directories(folder);
    CRegistryKey trace;
    // Trace copies are switched on through two registry values, one per kind of copy, both
    // pointing at one folder.
    ASSERT_EQ(trace.Create(HKEY_LOCAL_MACHINE, "Software\\VYRAgents\\VYRDisclaimer\\Trace"), ERROR_SUCCESS);
    trace.SetString("Html", folder.string());
    trace.SetString("Eml", folder.string());
    WriteRules({TextRule()});
    const Result result = Process(PlainMessage());
    std::vector<std::string> lines = AfterDetection(result.lines);
    // remove_if moves the kept lines to the front and returns where the removed ones begin, so the
    // distance to the end counts the copy lines.
    const auto copyLines = std::remove_if(lines.begin(), lines.end(),
                                          [](const std::string& line) {
                                              return line.starts_with("Info: \tMessage saved  [") ||
                                                     line.starts_with("Info: \tMessage dumped [");
                                          });
    // Exactly one line for the HTML copy and one for the EML copy.
    EXPECT_EQ(lines.end() - copyLines, 2);
    lines.erase(copyLines, lines.end());
    // With the copy lines taken out, the log matches an ordinary processed message.
    EXPECT_EQ(lines, ProcessedLines("PlainText", "Alle", "PlainText", 2, 0));
    std::map<std::string, std::string> copies;
    // The copies are keyed by extension, so the two files give two entries only if their
    // extensions differ.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        copies[entry.path().extension().string()] = std::string(std::istreambuf_iterator<char>(file), {});
    }
    ASSERT_EQ(copies.size(), 2u);
    // PlainMessage has no Date header, so the cell after the sent label holds only spaces.
    EXPECT_NE(copies[".html"].find("<b>Gesendet/Sent:</b></td>\t<td colspan=2>        </td>"),
              std::string::npos);
    // The EML copy holds the same bytes as the content the message ends with.
    EXPECT_EQ(copies[".eml"], result.content);
}

TEST_F(MessageRoadTest, UnwritableTraceFolderStillReleasesTheProcessedMessage)
{
    REQUIRE_CDO();
    CRegistryKey trace;
    ASSERT_EQ(trace.Create(HKEY_LOCAL_MACHINE, "Software\\VYRAgents\\VYRDisclaimer\\Trace"), ERROR_SUCCESS);
    // A folder under /proc cannot be created, so both copies fail.
    trace.SetString("Html", "/proc/vyr-no-such-folder");
    trace.SetString("Eml", "/proc/vyr-no-such-folder");
    WriteRules({TextRule()});
    const Result result = Process(PlainMessage());
    // The failed copies do not stop the disclaimer from being written.
    EXPECT_TRUE(Contains(ReadBack(result.content).text, u"Max Muster"));
    bool errorLogged = false;
    for (const std::string& line : result.lines)
        errorLogged = errorLogged || line.rfind("Error: ", 0) == 0;
    EXPECT_TRUE(errorLogged) << "the failed trace copy is logged";
}

TEST_F(MessageRoadTest, ContentThatCannotBeReadOrWrittenStaysAsItCame)
{
    REQUIRE_CDO();
    WriteRules({TextRule()});
    const std::string content = PlainMessage();

    // CFaultyMessage wraps the message and fails the operations chosen by its fields. Process
    // reads the content back from the wrapped message itself.
    MessagePtr unreadable = MakeMessage(content, {"kunde@example.com"});
    CFaultyMessage failingRead(unreadable.get());
    failingRead.failRead = E_FAIL;
    const Result opened = Process(&failingRead, unreadable.get());
    ASSERT_FALSE(opened.lines.empty());
    EXPECT_NE(opened.lines.back().find("\tFailed to open a stream on data source."), std::string::npos)
        << opened.lines.back();
    EXPECT_EQ(opened.lines.back().rfind("Error: ", 0), 0u);
    // A failed read leaves the message content unchanged.
    EXPECT_EQ(unreadable->GetContent(), content);

    MessagePtr unwritable = MakeMessage(content, {"kunde@example.com"});
    CFaultyMessage failingWrite(unwritable.get());
    // Both writing and resizing fail, so no way remains to save the changes.
    failingWrite.failWrite = E_FAIL;
    failingWrite.failSetSize = E_FAIL;
    const Result saved = Process(&failingWrite, unwritable.get());
    ASSERT_FALSE(saved.lines.empty());
    // Only the prefix is compared, because the reason follows it.
    EXPECT_EQ(saved.lines.back().rfind("Error: \tFailed to save changes. ", 0), 0u) << saved.lines.back();
    EXPECT_EQ(unwritable->GetContent(), content);
}

// The header line of that name in the content, without its line end; empty when there is none.
static std::string HeaderLine(const std::string& content, const std::string& name)
{
    // Matches only at the start of the content or right after a line feed, and is case-sensitive.
    // Example: for "X: 1\r\nFrom: a\r\n", find returns 5, the index of the line feed.
    const std::size_t start = content.starts_with(name + ": ") ? 0 : content.find("\n" + name + ": ");
    if (start == std::string::npos)
        return {};
    // Skips the line feed, so the example gives from 6 and the result "From: a". A header with no
    // line end after it runs to the end of the content, because substr clamps the count.
    const std::size_t from = start == 0 ? 0 : start + 1;
    return content.substr(from, content.find_first_of("\r\n", from) - from);
}

TEST_F(MessageRoadTest, SenderIsCorrectedOnlyWhereCdoReadsAnotherSender)
{
    REQUIRE_CDO();
    WriteRules({TextRule()});
    const std::string address = " <max.muster@firma.local>";
    const std::string utf8Name = "J\xC3\xB6rg M\xC3\xBCller";
    struct Case
    {
        const char* name;
        std::string fromLines;
        std::string rawFrom; // what the raw scan finds
        std::string written; // the From line the output holds
    };
    // The first two cases expect the From line untouched. In the third, a From line without an
    // address comes before the real one, and the engine writes the second name as an encoded word.
    const std::vector<Case> cases = {
        {"encoded words, read alike", "From: =?iso-8859-1?Q?M=FCller?=" + address,
         "=?iso-8859-1?Q?M=FCller?=" + address, "From: =?iso-8859-1?Q?M=FCller?=" + address},
        {"raw UTF-8, read alike", "From: " + utf8Name + address, utf8Name + address,
         "From: " + utf8Name + address},
        {"CDO reads another From line", "From: Postmaster\nFrom: " + utf8Name + address, utf8Name + address,
         "From: =?utf-8?b?SsO2cmcgTcO8bGxlcg==?=" + address},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string content =
            MimeMessage(c.fromLines + "\nTo: kunde@example.com\nSubject: Kodiert\nMessage-ID: "
                                      "<o1@firma.local>\nContent-Type: text/plain; charset=us-ascii",
                        "Hallo\r\n");
        const Result result = Process(content);
        const std::vector<std::string> lines = AfterDetection(result.lines);
        // Only the case with two From lines is corrected; it logs two extra lines, eight instead
        // of six.
        const bool corrected = c.fromLines.starts_with("From: Postmaster");
        ASSERT_EQ(lines.size(), corrected ? 8u : 6u) << ::testing::PrintToString(result.lines);
        if (corrected)
        {
            EXPECT_EQ(lines[2], "Info: \tSender (corrected-1): " + c.rawFrom);
            EXPECT_EQ(lines[3].rfind("Info: \tSender (corrected-2): ", 0), 0u) << lines[3];
        }
        // The charset label's letter case is the writer's choice.
        std::string written = HeaderLine(result.content, "From");
        // Lowercases the ten characters after "From: ", which in the third case hold "=?", the
        // charset label and the encoding letter. A writer's "=?UTF-8?B?" then still equals the
        // expected "=?utf-8?b?".
        if (written.starts_with("From: =?") && written.size() > 16)
            std::transform(written.begin() + 6, written.begin() + 16, written.begin() + 6,
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        EXPECT_EQ(written, c.written);
        // Whatever From line is written, CDO must still open the result.
        EXPECT_TRUE(ReadBack(result.content).opened);
    }
}

// A line that is neither a field nor a continuation ends the header: the fields below it are body
// for every reader, so none of them becomes the sender, and nothing is put into the header from
// there.
TEST_F(MessageRoadTest, FieldsBelowTheHeadersEndStayBody)
{
    REQUIRE_CDO();
    WriteRules({TextRule()});
    // "bad line here" has no colon and does not start with white space, so the header ends after
    // "Received", and the From and Subject lines below it are body.
    const std::string below = "bad line here\r\nFrom: a@b.c\r\nSubject: s\r\n\r\nbody\r\n";
    const Result result = Process("Received: by x\r\n" + below);
    for (const std::string& line : result.lines)
    {
        EXPECT_EQ(line.find("corrected"), std::string::npos) << line;
        EXPECT_EQ(line.find("a@b.c"), std::string::npos) << line;
    }
    ASSERT_FALSE(result.lines.empty());
    // No sender is found, so the out line ends after its padding.
    EXPECT_EQ(result.lines.back(), "Info: \tSender (Out):     ");
    // The writer ends the header where the reader did; what stood below it stays as it was.
    const std::size_t headerEnd = result.content.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos) << result.content;
    // The header up to and including its last line end.
    const std::string header = result.content.substr(0, headerEnd + 2);
    EXPECT_EQ(header.find("From:"), std::string::npos) << header;
    EXPECT_EQ(header.find("Subject:"), std::string::npos) << header;
    // The old text follows the empty line that ends the header, with nothing moved or dropped.
    EXPECT_EQ(result.content.find(below), headerEnd + 4) << result.content;
}

// A body that cannot be decoded and written back to the same bytes stays as it came with one line
// saying why; the other body still gets its disclaimer (and its pictures), and the result line
// names only the body that got one.
TEST_F(MessageRoadTest, ABodyThatCannotBeRewrittenCleanlyStaysAndTheOtherGetsItsDisclaimer)
{
    REQUIRE_CDO();
    WriteFile(TemplatePath("logo.gif"), "GIF89a");
    WriteFile(TemplatePath("bottom.html"),
              "<body><img src=\"logo.gif\"><p>%%VORNAME%% %%NACHNAME%%</p></body>");
    WriteRules({BothRule()});
    const std::string cleanText = "Content-Type: text/plain; charset=us-ascii\r\n\r\nHallo\r\n";
    const std::string cleanHtml =
        "Content-Type: text/html; charset=us-ascii\r\n\r\n<html><body><p>Hallo</p></body></html>\r\n";
    // The two prefixes of the error line; each case adds the reason for its body.
    const std::string textLeft = "Failed to set plain text body. The text body is left as it was: ";
    const std::string htmlLeft = "Failed to set html body. The HTML body is left as it was: ";
    struct Case
    {
        std::string textPart, htmlPart, error, added;
    };
    // Two bodies fail on bytes not valid in UTF-8, one on its base64, one on a transfer encoding
    // that cannot be written back, and one on 8-bit bytes under us-ascii. "added" names the body
    // that still gets a disclaimer.
    const Case cases[] = {
        {"Content-Type: text/plain; charset=utf-8\r\n\r\ncaf\xe9\r\n", cleanHtml,
         textLeft + "its bytes are not valid in its charset \"utf-8\".", "HTML"},
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n-----BEGIN PGP SIGNED "
         "MESSAGE-----\r\nHash: SHA256\r\n",
         cleanHtml, textLeft + "its content is not valid base64.", "HTML"},
        {cleanText, "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>caf\xe9</body></html>\r\n",
         htmlLeft + "its bytes are not valid in its charset \"utf-8\".", "PlainText"},
        {cleanText,
         "Content-Type: text/html\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n<p>Hallo</p>\r\n",
         htmlLeft + "its transfer encoding \"x-uuencode\" cannot be written back.", "PlainText"},
        {"Content-Type: text/plain; charset=us-ascii\r\n\r\n\xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5\r\n", cleanHtml,
         textLeft + "its charset \"us-ascii\" does not say what its 8-bit bytes are, and they are neither "
                    "UTF-8 nor Windows-1252 text.",
         "HTML"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        const std::string content =
            MimeMessage("From: " + kFrom +
                            "\nTo: kunde@example.com\nSubject: Angebot\nMessage-ID: <a2@firma.local>\n"
                            "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b1\"",
                        "--b1\r\n" + c.textPart + "--b1\r\n" + c.htmlPart + "--b1--\r\n");
        const Result result = Process(content);
        // Only one template is filled, so there are 2 replacements, and the error line comes right
        // after the format line.
        std::vector<std::string> expected = ProcessedLines("HTML+PlainText", "Alle", c.added, 2, 0);
        expected.insert(expected.begin() + 2, "Error: " + kNested + c.error);
        EXPECT_EQ(AfterDetection(result.lines), expected);

        // When only the HTML got a disclaimer, the text part must be in the output as it came, and
        // the other way round.
        const bool textLeftAlone = c.added == "HTML";
        EXPECT_NE(result.content.find(textLeftAlone ? c.textPart : c.htmlPart), std::string::npos);
        const MessageView view = ReadBack(result.content);
        // The picture and the filled HTML go together, so neither shows up when the HTML was the
        // body left alone.
        EXPECT_EQ(Contains(view.html, u"<img src=\"cid:logo.gif\"><p>Max Muster</p>"), textLeftAlone);
        EXPECT_EQ(result.content.find("Content-ID: <logo.gif>") != std::string::npos, textLeftAlone)
            << "a picture goes with the HTML disclaimer only";
        EXPECT_EQ(Contains(view.text, u"Max Muster"), !textLeftAlone);
    }
}

TEST_F(MessageRoadTest, AnOnlyBodyThatCannotBeRewrittenCleanlyLeavesTheMessageProcessedWithoutADisclaimer)
{
    REQUIRE_CDO();
    WriteRules({BothRule()});
    const std::string body = "caf\xe9\r\n";
    const Result result =
        Process(MimeMessage("From: " + kFrom +
                                "\nTo: kunde@example.com\nSubject: Angebot\nMessage-ID: <p3@firma.local>\n"
                                "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8",
                            body));
    // No body got a disclaimer, so the added list is empty with 0 replacements, yet the message is
    // still logged as processed.
    std::vector<std::string> expected = ProcessedLines("PlainText", "Alle", "", 0, 0);
    expected.insert(expected.begin() + 2, "Error: " + kNested +
                                              "Failed to set plain text body. The text body is left as it "
                                              "was: its bytes are not valid in its charset \"utf-8\".");
    EXPECT_EQ(AfterDetection(result.lines), expected);
    // The only body keeps its original bytes, right after the empty line that ends the header.
    EXPECT_TRUE(result.content.ends_with("\r\n\r\n" + body));
}
