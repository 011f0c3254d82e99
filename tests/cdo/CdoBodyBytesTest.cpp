// A body lent as its bytes against the same body read and written back as UTF-16: a rule's
// disclaimers put into a message through either give the same message, byte for byte, and the
// same replacement count; a quoted-printable body lent decoded keeps the lines of its source that
// stay and reads back the same. The message class lends only bodies it holds as UTF-8 or ISO-8859-1
// with CR LF line ends; every case says whether it expects the lending.

#include "common/Job.h"
#include "common/JobExtendedOptions.h"
#include "common/Replacements.h"
#include "platform/cdo/MessageBodyBytes.h"
#include "tests/cdo/BodyInsertion.h"
#include "tests/cdo/CdoFixture.h"
#include "tests/cdo/MimeCheck.h"
#include "tests/cdo/PropertiesOnlyMessage.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace
{
// One row of a table-driven check. The row gives the body and header to build a message from,
// whether the HTML or the text inserter runs, whether the message class is expected to lend that
// body, and an optional change to the shared default rule.
struct BodyCase
{
    const char* name;
    bool html;
    // Put right after the fixed From, To and Subject lines. It may itself open a multipart and the
    // first part's header, as the delimiter cases do; then the body is that part's content.
    std::string contentType; // and any further fields of the body's entity
    std::string body;
    // Compared with Lends on a separate, freshly opened message. It is not what Insert is told:
    // Insert gets its lending flag from the caller.
    bool lent;
    // Applied to the rule from NewRule before either insertion. A null function leaves that rule
    // as it is.
    std::function<void(CJob&)> rule;
};

// What one insertion run leaves behind. The insertion path itself is not recorded, so two runs can
// be compared field by field.
struct Outcome
{
    std::string saved;
    int added = 0;
    LONG replacements = 0;
    // The message saved once more, and its HTML body read, after the first save.
    std::string savedAgain;
    std::u16string htmlAfterSave;
};

// Each helper here opens its own message from the raw content. Nothing carries over between the
// lent and the read run of a case, except the template files and m_log.
class CdoBodyBytes : public CdoTest
{
protected:
    // Written in binary mode, so CR, LF, a byte order mark and invalid UTF-8 reach the file
    // exactly as given. The same name is rewritten by later cases, each time just before that
    // case's two insertions.
    std::string Template(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = Root() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // A rule that puts the bottom templates at the end and replaces nothing.
    CRefCountPtr<CJob> NewRule()
    {
        // Both top templates are set empty below, so only the bottom templates are put in. The
        // text and HTML paths differ only in which bottom template they use.
        CRefCountPtr<CJob> rule(new CJob(nullptr));
        rule->SetUseTextDisclaimer(TRUE);
        rule->SetTextTemplate(Template("bottom.txt", "-- \r\nMax Muster\r\nFirma GmbH"));
        rule->SetTextTemplateTop("");
        rule->SetUseHtmlDisclaimer(TRUE);
        rule->SetHtmlTemplate(
            Template("bottom.html", "<html><body><p>Max Muster, Firma GmbH</p></body></html>"));
        rule->SetHtmlTemplateTop("");
        return rule;
    }

    // Opens the message anew for every call. With lend set, the inserter gets the opened message
    // itself. Otherwise it gets a CPropertiesOnly around it. The result is always saved from
    // opened, so both paths are judged on the same underlying object. From c only html is used.
    Outcome Insert(const std::string& content, const BodyCase& c, const CJob& rule, bool lend)
    {
        CComPtrT<IMessage> opened = Open(content);
        CComPtrT<IMessage> message = lend ? opened : CComPtrT<IMessage>(new CPropertiesOnly(opened.Get()));
        const BodyInsertion insertion = InsertIntoBody(message, rule, c.html, m_log);
        return Saved(opened.Get(), insertion.added, insertion.replacements);
    }

    // A message written around its filled body goes on as what it was written as.
    Outcome Saved(IMessage* message, int added, LONG replacements)
    {
        // Saved twice in a row. ExpectSameOutcome requires the second save to equal the first, so
        // writing the message must not change what a later write produces. The HTML body is read
        // only after both saves.
        Outcome outcome{Save(message), added, replacements, {}, {}};
        outcome.savedAgain = Save(message);
        outcome.htmlAfterSave = HtmlBody(message);
        return outcome;
    }

    // Bytes, counts and the HTML read back must all match between the paths. Each path must also
    // be stable across two saves.
    static void ExpectSameOutcome(const Outcome& lent, const Outcome& read)
    {
        EXPECT_EQ(lent.saved, read.saved);
        EXPECT_EQ(lent.savedAgain, lent.saved);
        EXPECT_EQ(read.savedAgain, read.saved);
        EXPECT_EQ(lent.htmlAfterSave, read.htmlAfterSave);
        EXPECT_EQ(lent.added, read.added);
        EXPECT_EQ(lent.replacements, read.replacements);
    }

    // Counts as lending if either the UTF-8 view or the Latin-1 view answers S_OK. A message
    // without IMessageBodyBytes never lends. Callers give it a message of its own, so the probe
    // leaves the compared messages untouched.
    static bool Lends(IMessage* message, bool html)
    {
        CComPtrT<IMessageBodyBytes> bytes;
        if (FAILED(message->QueryInterface(IID_IMessageBodyBytes, bytes.OutVoid())))
            return false;
        const char* data = nullptr;
        std::size_t size = 0;
        return bytes->ViewBody(html ? TRUE : FALSE, &data, &size) == S_OK ||
               bytes->ViewLatin1Body(html ? TRUE : FALSE, &data, &size) == S_OK;
    }

    // For every case: a fresh rule, the case's change, one message text, the lending check, then
    // one run through each path. The runs must agree, and each must add exactly one disclaimer.
    void ExpectSameThroughBoth(const std::vector<BodyCase>& cases)
    {
        for (const BodyCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            CRefCountPtr<CJob> rule = NewRule();
            if (c.rule)
                c.rule(*rule);
            // The fixed lines are passed through Crlf. contentType and body are appended as
            // written, so a body with bare LF stays that way, as the case that expects no lending
            // needs.
            const std::string content = Crlf("From: a@b.example\nTo: c@d.example\nSubject: s\n") +
                                        c.contentType + "\r\n\r\n" + c.body;
            EXPECT_EQ(Lends(Open(content).Get(), c.html), c.lent);
            const Outcome lent = Insert(content, c, *rule, true);
            const Outcome read = Insert(content, c, *rule, false);
            ExpectSameOutcome(lent, read);
            EXPECT_EQ(lent.added, 1);
        }
    }

    // Passed to every inserter through m_log. Its file name and header are both empty.
    class CQuietLog final : public CProcessorLog
    {
    public:
        std::string GetFileName() const override { return {}; }
        std::string GetHeader() const override { return {}; }
    } m_log;
};

// Each pair differs only in charset and in whether 8bit is declared. A charset without a transfer
// encoding is declared on its own.
const char kPlainAscii[] = "Content-Type: text/plain; charset=us-ascii";
const char kPlainUtf8[] = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit";
const char kHtmlAscii[] = "Content-Type: text/html; charset=us-ascii";
const char kHtmlUtf8[] = "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit";
const char kPlainLatin1[] = "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit";
// A different spelling of the Latin-1 name from kPlainLatin1. Every case using it expects lending,
// so the message class must accept both spellings.
const char kHtmlLatin1[] = "Content-Type: text/html; charset=ISO_8859-1\r\nContent-Transfer-Encoding: 8bit";

void ActiveTextEntry(CJob& rule, const std::string& search, const std::string& replacement)
{
    // GetTextReplacements hands back a table by value. The entry only reaches the rule once the
    // changed table is set back. Entries already in the table stay.
    CReplacements table = rule.GetTextReplacements();
    table.Set(search, replacement, 1);
    rule.SetTextReplacements(table);
}

void ActiveHtmlEntry(CJob& rule, const std::string& search, const std::string& replacement)
{
    // Same copy, change and set-back as ActiveTextEntry, but on the HTML table.
    CReplacements table = rule.GetHtmlReplacements();
    table.Set(search, replacement, 1);
    rule.SetHtmlReplacements(table);
}

// Paragraphs of German text in UTF-8 with umlauts on every line, up to about the size.
std::string UmlautParagraphs(std::size_t size)
{
    std::string html;
    // Adds whole paragraphs until the size is reached. The result is at least size bytes and
    // overshoots by less than one paragraph. A size of 0 gives an empty string.
    while (html.size() < size)
        html += "<p>Gr\xC3\xBC\xC3\x9F"
                "e aus M\xC3\xBCnchen, die \xC3\x9C"
                "bergabe ist f\xC3\xBCr M\xC3\xA4rz geplant.</p>\r\n";
    return html;
}

std::string LongUmlautHtml(std::size_t size)
{
    // Wraps the paragraphs in html and body tags, with CR LF after each tag, so the end tag comes
    // after every paragraph.
    return "<html><body>\r\n" + UmlautParagraphs(size) + "</body></html>\r\n";
}

// The UTF-8 HTML cases with paragraphs of umlauts after their body, so that the body filled
// with entities is large enough for the message to be written around it: a body of some ten
// kilobytes, or one of many.
std::vector<BodyCase> WithUmlautParagraphs(std::vector<BodyCase> cases, std::size_t size)
{
    // Takes the cases by value, so each call starts from the caller's unchanged table. Only rows
    // whose header equals kHtmlUtf8 exactly grow. ASCII, Latin-1 and quoted-printable HTML rows
    // stay as written. The paragraphs go after the whole body, so they land behind any end tag.
    for (BodyCase& c : cases)
        if (c.contentType == kHtmlUtf8)
            c.body += UmlautParagraphs(size);
    return cases;
}

// Used both alone and together with an active entry, so that line suppression is also checked
// beside a replacement.
CJobExtendedOptions SuppressingEmptyLines()
{
    CJobExtendedOptions options;
    options.SetSuppressEmptyLines(true);
    return options;
}
} // namespace

TEST_F(CdoBodyBytes, PlainTextBodiesComeOutAsThroughTheProperty)
{
    // Every row but the three marked not lent expects the body to be lent. Those three have a bare
    // LF source, quoted-printable Latin-1, and a quoted-printable line ending in a blank.
    ExpectSameThroughBoth({
        {"ASCII body, the default table of inactive entries", false, kPlainAscii,
         "Hello Bert,\r\n\r\nAnna\r\n", true, nullptr},
        {"last line without line end, empty lines suppressed", false, kPlainAscii, "Hello Bert,\r\nAnna",
         true, [](CJob& rule) { rule.SetExtendedOptions(SuppressingEmptyLines()); }},
        {"8bit ASCII body becomes 7bit", false,
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 8bit",
         "Hello\r\n", true, nullptr},
        {"UTF-8 body, non-ASCII marker phrase and position marker", false, kPlainUtf8,
         "Gr\xC3\xBC\xC3\x9F"
         "e @@DISCLAIMER@@\r\n-----Urspr\xC3\xBCngliche Nachricht-----\r\nalt\r\n",
         true,
         [](CJob& rule)
         {
             // Switches from appending at the end to placing the disclaimer at a typed position or
             // marker in the body.
             rule.SetInsertAtText(TRUE);
             // The marker holds the single byte FC, while the body holds the two UTF-8 bytes for
             // the same letter. Both paths must still agree on where, or whether, it is found.
             rule.SetTextMarkers(std::vector<std::string>{"-----Urspr\xFCngliche Nachricht-----"});
         }},
        {"position marker, top template", false, kPlainAscii, "a\r\n@@disclaimer@@\r\nb\r\n", true,
         [this](CJob& rule) { rule.SetTextTemplateTop(Template("top.txt", "Vertraulich")); }},
        {"an active entry the body holds is filled as UTF-16", false, kPlainAscii, "Firma und Firma\r\n",
         true, [](CJob& rule) { ActiveTextEntry(rule, "Firma", "Firma GmbH"); }},
        {"an active entry the body lacks", false, kPlainAscii, "Hallo\r\n", true,
         [](CJob& rule) { ActiveTextEntry(rule, "Firma", "Firma GmbH"); }},
        {"a placeholder in the body", false, kPlainAscii, "Size: %%ATTACHMENT_GROESSE%%\r\nx\r\n", true,
         [](CJob& rule)
         {
             // The body has no Firma. So the active entry finds nothing, while the body's
             // placeholder and line suppression still apply.
             ActiveTextEntry(rule, "Firma", "Firma GmbH");
             rule.SetExtendedOptions(SuppressingEmptyLines());
         }},
        {"non-ASCII disclaimer into an ASCII body", false, kPlainAscii, "Hallo\r\n", true,
         [this](CJob& rule)
         {
             // A UTF-8 template without a byte order mark, put into a body declared us-ascii.
             rule.SetTextTemplate(Template("umlaut.txt", "Gr\xC3\xBC\xC3\x9F"
                                                         "e"));
         }},
        {"disclaimer with bare LF line ends", false, kPlainAscii, "Hallo\r\n", true,
         [this](CJob& rule) { rule.SetTextTemplate(Template("lf.txt", "eins\nzwei\n")); }},
        {"a line longer than 998 bytes", false, kPlainAscii, std::string(990, 'x') + "\r\n", true,
         [this](CJob& rule) { rule.SetTextTemplate(Template("long.txt", std::string(20, 'y'))); }},
        {"8bit UTF-8 body, umlaut disclaimer", false, kPlainUtf8,
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n",
         true,
         [this](CJob& rule)
         { rule.SetTextTemplate(Template("umlaut.txt", "M\xC3\xBCnchen\r\nK\xC3\xB6ln")); }},
        {"8bit, the disclaimer makes a line of 999 octets", false, kPlainUtf8,
         std::string(996, 'x') + "\xC3\xA4", true,
         [this](CJob& rule) { rule.SetTextTemplate(Template("umlaut.txt", "\xC3\xBC")); }},
        {"8bit, a NUL in the body", false, kPlainUtf8, std::string("a\0b\r\n", 5), true,
         [this](CJob& rule) { rule.SetTextTemplate(Template("umlaut.txt", "\xC3\xBC")); }},
        {"8bit, a delimiter line in the disclaimer", false,
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n" + std::string(kPlainUtf8),
         "\xC3\xA4\r\n--b1--\r\n", true,
         [this](CJob& rule) { rule.SetTextTemplate(Template("b.txt", "\xC3\xBC\r\n--b1\r\ny")); }},
        {"8bit, a lone surrogate in the disclaimer", false, kPlainUtf8, "\xC3\xA4\r\n", true,
         [this](CJob& rule) { rule.SetTextTemplate(Template("s.txt", "\xED\xA0\x80")); }},
        {"bare LF in the source is not lent", false, kPlainAscii, "a\nb\n", false, nullptr},
        {"Latin-1 body, umlaut disclaimer that Latin-1 holds", false, kPlainLatin1,
         "Gr\xFC\xDF"
         "e\r\n",
         true,
         [this](CJob& rule)
         { rule.SetTextTemplate(Template("umlaut.txt", "M\xC3\xBCnchen\r\nK\xC3\xB6ln")); }},
        {"Latin-1 body, a disclaimer character beyond Latin-1 makes it UTF-8", false, kPlainLatin1,
         "Gr\xFC\xDF"
         "e\r\n",
         true, [this](CJob& rule) { rule.SetTextTemplate(Template("euro.txt", "10 \xE2\x82\xAC")); }},
        {"Latin-1 body, umlaut marker phrase and position marker", false, kPlainLatin1,
         "a @@DISCLAIMER@@\r\n-----Urspr\xFCngliche Nachricht-----\r\nalt\r\n", true,
         [](CJob& rule)
         {
             // Same typed position and marker as the UTF-8 case, now in a Latin-1 body.
             rule.SetInsertAtText(TRUE);
             // The first marker matches the body's Latin-1 FC byte. The second is a UTF-8
             // character outside Latin-1 that the body does not hold.
             rule.SetTextMarkers(
                 std::vector<std::string>{"-----Urspr\xFCngliche Nachricht-----", "\xE2\x82\xAC"});
         }},
        {"Latin-1 body, an active umlaut entry the body holds", false, kPlainLatin1, "sch\xF6n\r\n", true,
         [](CJob& rule) { ActiveTextEntry(rule, "\xF6", "oe"); }},
        {"Latin-1 body, a line longer than 998 bytes", false, kPlainLatin1, std::string(990, '\xE4') + "\r\n",
         true, [this](CJob& rule) { rule.SetTextTemplate(Template("long.txt", std::string(20, 'y'))); }},
        {"Latin-1 declared 7bit", false, "Content-Type: text/plain; charset=latin1", "Hallo\r\n", true,
         [this](CJob& rule) { rule.SetTextTemplate(Template("umlaut.txt", "M\xC3\xBCnchen")); }},
        {"ASCII body with long lines, blanks, dashes and =, umlaut disclaimer", false, kPlainAscii,
         std::string(87, 'x') + "\r\n--x\r\na=b \r\n" + std::string(160, 'z') + " \r\n" +
             std::string(75, '-') + "=\r\n",
         true,
         [this](CJob& rule)
         { rule.SetTextTemplate(Template("umlaut.txt", "\xC3\xBC" + std::string(80, 'u'))); }},
        {"ASCII body, umlaut disclaimer inside a long line", false, kPlainAscii,
         std::string(70, 'x') + " MARK " + std::string(70, 'y') + "\r\n", true,
         [this](CJob& rule)
         {
             // A lone UTF-8 character, so the only non-ASCII content comes from the disclaimer.
             rule.SetTextTemplate(Template("umlaut.txt", "\xC3\xBC"));
             rule.SetInsertAtText(TRUE);
             // MARK sits inside a line of 146 bytes, so the disclaimer lands in the middle of an
             // already long line.
             rule.SetTextMarkers(std::vector<std::string>{"MARK"});
         }},
        {"ASCII body, a CR and its LF in two pieces", false, kPlainAscii, "a\r\nb\r\n", true,
         [this](CJob& rule)
         {
             // The template starts with a bare LF and ends with a bare CR.
             rule.SetTextTemplate(Template("cr.txt", "\n\xC3\xBC\r"));
             rule.SetInsertAtText(TRUE);
             // The marker starts at the body's LF. Splitting the body there leaves the body's CR
             // and its LF in separate pieces, next to the template's own LF and CR.
             rule.SetTextMarkers(std::vector<std::string>{"\nb"});
         }},
        {"quoted-printable in Latin-1 is not lent", false,
         "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable",
         "Gr=FC=DFe\r\n", false, nullptr},
        {"quoted-printable with a blank before a line end is not lent", false,
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable",
         "Gr=C3=BC=C3=9Fe \r\n", false, nullptr},
    });
}

TEST_F(CdoBodyBytes, HtmlBodiesComeOutAsThroughTheProperty)
{
    const std::vector<BodyCase> cases = {
        {"end tag and the default table of active entities", true, kHtmlAscii,
         "<html><body><p>Hallo</p></body></html>\r\n", true, nullptr},
        {"top template after the start tag", true, kHtmlAscii,
         "<html><BODY lang=de><p>Hallo</p></BODY></html>", true,
         [this](CJob& rule)
         { rule.SetHtmlTemplateTop(Template("top.html", "<body><b>Vertraulich</b></body>")); }},
        {"no end tag", true, kHtmlAscii, "<p>Hallo</p>", true, nullptr},
        {"end tag without room behind it in code units, with room in bytes", true, kHtmlUtf8,
         "<p>Hallo</p></bo\xC3\xA9x", true, nullptr},
        {"colour guard of a # marker", true, kHtmlUtf8,
         "<body><font color=#ff0000>rot</font> # <p>\xC3\xA4</p></body>", true,
         [](CJob& rule)
         {
             // The body has a # inside the font tag's colour value and another in the text. Both
             // paths must pick the same one.
             rule.SetInsertAtText(TRUE);
             rule.SetHtmlMarkers(std::vector<std::string>{"#"});
         }},
        {"non-ASCII disclaimer into an ASCII body", true, kHtmlAscii, "<body>x</body>", true,
         [this](CJob& rule)
         {
             // Two non-ASCII characters going into a us-ascii HTML body.
             rule.SetHtmlTemplate(Template("umlaut.html", "<body>Gr\xC3\xBC\xC3\x9F"
                                                          "e \xE2\x82\xAC</body>"));
         }},
        {"disclaimer with bare LF line ends", true, kHtmlUtf8, "<body>x</body>", true,
         [this](CJob& rule) { rule.SetHtmlTemplate(Template("lf.html", "<body>eins\nzwei\n</body>")); }},
        {"an umlaut of the default table in the body", true, kHtmlUtf8, "<body>sch\xC3\xB6n</body>", true,
         nullptr},
        {"umlauts everywhere, markup and the last byte included", true, kHtmlUtf8,
         "<p title=\"Gr\xC3\xBC\xC3\x9F"
         "e\">\xC3\x84\xC3\x96\xC3\x9C \xC3\xA9</p>\r\n</body>\xC3\xBC",
         true, nullptr},
        {"umlauts and a placeholder in the body", true, kHtmlUtf8, "<body>\xC3\xB6 %%DATUMZEIT%% 100%</body>",
         true, nullptr},
        {"entries of one start: the first of the table's order decides", true, kHtmlUtf8,
         "<body>abc ab a \xC3\xA4"
         "b</body>",
         true,
         [](CJob& rule)
         {
             // "ab" and "a" both match at the start of "abc" and "ab". Set in this order, the
             // table's first entry decides, as the row's name says.
             ActiveHtmlEntry(rule, "ab", "<b>AB</b>");
             // Replaces the "a" that still stands alone with a CR LF pair, so a replacement brings
             // in line ends.
             ActiveHtmlEntry(rule, "a", "\r\n");
             // The search is the Latin-1 byte E4, while the body holds that letter as UTF-8.
             ActiveHtmlEntry(rule, "\xE4", "\xE9");
         }},
        {"umlaut marker phrase searched as entities, top template", true, kHtmlUtf8,
         "<body>neu<br>-----Urspr\xC3\xBCngliche Nachricht-----<br>alt</body>", true,
         [this](CJob& rule)
         {
             rule.SetInsertAtText(TRUE);
             // The marker phrase includes the br tags and a Latin-1 FC byte. The row's name says
             // it is searched as entities.
             rule.SetHtmlMarkers(std::vector<std::string>{"<br>-----Urspr\xFCngliche Nachricht-----<br>"});
             // A top template with a UTF-8 umlaut, placed by the top-template handling in the same
             // run as the marker.
             rule.SetHtmlTemplateTop(Template("top.html", "<b>Vertraulich \xC3\xA4</b>"));
         }},
        {"a marker that only the replacement makes", true, kHtmlUtf8, "<body>sch\xC3\xB6n</body>", true,
         [](CJob& rule)
         {
             rule.SetInsertAtText(TRUE);
             // The body holds the raw ö. "uml;" appears only in the entity the default table puts
             // in its place, so the marker exists only after replacement.
             rule.SetHtmlMarkers(std::vector<std::string>{"uml;"});
         }},
        {"quoted-printable HTML with umlauts", true,
         "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable",
         "<body>sch=C3=B6n</body>\r\n", true, nullptr},
        {"8bit UTF-8 HTML, umlaut disclaimer", true, kHtmlUtf8,
         "<body><p>Gr\xC3\xBC\xC3\x9F"
         "e</p></body>",
         true,
         [this](CJob& rule)
         { rule.SetHtmlTemplate(Template("umlaut.html", "<body>M\xC3\xBCnchen \xF0\x9F\x98\x80</body>")); }},
        {"ASCII HTML, a character beyond the BMP as a reference", true, kHtmlAscii, "<body>x</body>", true,
         [this](CJob& rule)
         { rule.SetHtmlTemplate(Template("emoji.html", "<body>\xF0\x9F\x98\x80</body>")); }},
        {"Latin-1 HTML, the default table of entities has umlauts to replace", true, kHtmlLatin1,
         "<body>sch\xF6n</body>", true, nullptr},
        {"umlaut entities right before the end tag and right after the start tag, top template", true,
         kHtmlUtf8, "<body>\xC3\xA4</body>\xC3\xB6", true,
         [this](CJob& rule) { rule.SetHtmlTemplateTop(Template("top.html", "<b>\xC3\x9F</b>")); }},
        {"typed position between umlauts: the message shrinks there", true, kHtmlUtf8,
         "<body>\xC3\xA4@@DISCLAIMER@@\xC3\xBC \xF0\x9F\x98\x80</body>", true,
         [this](CJob& rule) { rule.SetHtmlTemplate(Template("short.html", "<body>x</body>")); }},
        {"characters of two, three and four bytes around every place the message is cut", true, kHtmlUtf8,
         "\xE2\x82\xAC<body>\xF0\x9F\x98\x80\xC3\xA4</body>\xE2\x82\xAC", true,
         [this](CJob& rule) { rule.SetHtmlTemplateTop(Template("top.html", "\xF0\x9F\x98\x80")); }},
        {"a body of many kilobytes of umlauts", true, kHtmlUtf8, LongUmlautHtml(200000), true, nullptr},
        {"a disclaimer larger than the body", true, kHtmlUtf8, LongUmlautHtml(100000), true,
         [this](CJob& rule)
         { rule.SetHtmlTemplate(Template("large.html", "<body>" + UmlautParagraphs(150000) + "</body>")); }},
        {"a disclaimer of kilobytes beside a small body", true, kHtmlUtf8, LongUmlautHtml(16000), true,
         [this](CJob& rule)
         { rule.SetHtmlTemplate(Template("medium.html", "<body>" + UmlautParagraphs(8000) + "</body>")); }},
        {"Latin-1 HTML without umlauts, characters beyond Latin-1 as references", true, kHtmlLatin1,
         "<body>caf\xE9</body>", true,
         [this](CJob& rule) {
             // An é, a euro sign and a character beyond the BMP. The row's name expects those
             // beyond Latin-1 to be written as references.
             rule.SetHtmlTemplate(
                 Template("euro.html", "<body>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</body>"));
         }},
    };
    // The same cases run three times: as written, then with about 16000 and about 80000 bytes of
    // umlaut paragraphs after every UTF-8 HTML body.
    ExpectSameThroughBoth(cases);
    ExpectSameThroughBoth(WithUmlautParagraphs(cases, 16000));
    ExpectSameThroughBoth(WithUmlautParagraphs(cases, 80000));
}

TEST_F(CdoBodyBytes, AMultipartDelimiterInTheDisclaimerIsEncodedAway)
{
    // The template holds the line --b1, which equals the enclosing multipart's delimiter. Both
    // paths must give the same bytes, and a single disclaimer.
    ExpectSameThroughBoth({
        {"delimiter line in the template", false,
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain; "
         "charset=us-ascii",
         "Hallo\r\n--b1--\r\n", true,
         [this](CJob& rule) { rule.SetTextTemplate(Template("b.txt", "x\r\n--b1\r\ny")); }},
    });
}

TEST_F(CdoBodyBytes, BothBodiesOfAnAlternativeComeOutAsThroughTheProperty)
{
    // The HTML is filled into room of its own, and the message is written around it: the text
    // before it and the attachment after it. The room holds what the text got before it was
    // taken; a text placed into after that makes the message be written beside the room.
    const std::string content =
        Crlf("From: a@b.example\nContent-Type: multipart/mixed; boundary=\"m1\"\n\n--m1\n"
             "Content-Type: multipart/alternative; boundary=\"a1\"\n\n--a1\n") +
        kPlainUtf8 + "\r\n\r\nGr\xC3\xBC\xC3\x9F" + "e aus M\xC3\xBCnchen\r\n" + "--a1\r\n" + kHtmlUtf8 +
        "\r\n\r\n" + LongUmlautHtml(100000) +
        Crlf("--a1--\n--m1\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
             "AAECAwQF\n--m1--\n");
    // Both orders of filling the two bodies of the same message.
    for (const bool htmlFirst : {true, false})
    {
        SCOPED_TRACE(htmlFirst ? "HTML first" : "text first");
        CRefCountPtr<CJob> rule = NewRule();
        // An HTML top template, so the HTML body is filled at its start as well as at its end.
        rule->SetHtmlTemplateTop(Template("top.html", "<b>Vertraulich \xC3\xA4</b>"));
        // Index 0 holds the lent run and index 1 the run through CPropertiesOnly.
        Outcome outcomes[2];
        for (const bool lend : {true, false})
        {
            // A fresh message per path, so the second path sees none of the first path's writes.
            CComPtrT<IMessage> opened = Open(content);
            CComPtrT<IMessage> message =
                lend ? opened : CComPtrT<IMessage>(new CPropertiesOnly(opened.Get()));
            int added = 0;
            LONG replacements = 0;
            // Both inserters work on the same message one after the other, with their counts
            // summed.
            for (const bool html : {htmlFirst, !htmlFirst})
            {
                const BodyInsertion insertion = InsertIntoBody(message, *rule, html, m_log);
                added += insertion.added;
                replacements += insertion.replacements;
            }
            // Saved from opened, as in Insert, so the wrapper does not take part in the write.
            outcomes[lend ? 0 : 1] = Saved(opened.Get(), added, replacements);
        }
        ExpectSameOutcome(outcomes[0], outcomes[1]);
        // One disclaimer per body, so any body skipped or filled twice shows up here.
        EXPECT_EQ(outcomes[0].added, 2);
        // The base64 attachment and the closing outer delimiter must still follow the written
        // bodies.
        EXPECT_NE(outcomes[0].saved.find("AAECAwQF\r\n--m1--"), std::string::npos) << outcomes[0].saved;
    }
}

TEST_F(CdoBodyBytes, OnlyALentBodyIsTakenBackAndOnlyOnce)
{
    CComPtrT<IMessage> message =
        Open(Crlf("From: a@b.example\nContent-Type: text/plain; charset=us-ascii\n\nHallo\n"));
    CComPtrT<IMessageBodyBytes> bytes;
    // Fails the whole test rather than the case when the interface is missing, since everything
    // after depends on it.
    ASSERT_EQ(message->QueryInterface(IID_IMessageBodyBytes, bytes.OutVoid()), S_OK);
    // A piece with text inserts that UTF-16 text. A piece whose text is null copies that many
    // bytes from the given offset of the lent body or room.
    const CBodyPiece added{0, 1, u"!"};
    // Nothing has been lent yet, so a body cannot be given back.
    EXPECT_FALSE(SUCCEEDED(bytes->PutBody(FALSE, &added, 1)));

    const char* data = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(bytes->ViewBody(FALSE, &data, &size), S_OK);
    // Seven bytes, the last two being CR LF. This is the size the next check runs past.
    EXPECT_EQ(std::string(data, size), "Hallo\r\n");
    const CBodyPiece outside{2, size, nullptr};
    // Offset 2 plus length 7 ends at 9, past the seven bytes lent, so the put is refused.
    EXPECT_FALSE(SUCCEEDED(bytes->PutBody(FALSE, &outside, 1)));
    const CBodyPiece pieces[] = {{0, 5, nullptr}, added, {5, 2, nullptr}};
    // Copies "Hallo" from bytes 0 to 5, inserts "!", then copies bytes 5 to 7, the CR LF. The
    // result is "Hallo!\r\n".
    EXPECT_EQ(bytes->PutBody(FALSE, pieces, 3), S_OK);
    // The same pieces a second time are refused: a lent body is taken back only once.
    EXPECT_FALSE(SUCCEEDED(bytes->PutBody(FALSE, pieces, 3)));
    EXPECT_EQ(TextBody(message.Get()), u"Hallo!\r\n");
    // After the put, the body is no longer offered as bytes.
    EXPECT_EQ(bytes->ViewBody(FALSE, &data, &size), S_FALSE);

    // Room lent in the body's place: the pieces count in it, and the body is lent no more.
    CComPtrT<IMessage> html =
        Open(Crlf("From: a@b.example\nContent-Type: text/html; charset=utf-8\n\n<p>sch\xC3\xB6n</p>\n"));
    CComPtrT<IMessageBodyBytes> htmlBytes;
    ASSERT_EQ(html->QueryInterface(IID_IMessageBodyBytes, htmlBytes.OutVoid()), S_OK);
    char* room = nullptr;
    // Room cannot be reserved before the body has been viewed. S_FALSE says so without failing.
    EXPECT_EQ(htmlBytes->ReserveBody(TRUE, 4, 0, &room), S_FALSE);
    ASSERT_EQ(htmlBytes->ViewBody(TRUE, &data, &size), S_OK);
    const std::string filled = "<p>sch&ouml;n</p>\r\n";
    // filled is 19 bytes: 12 up to and including the entity, then "n</p>" and CR LF.
    ASSERT_EQ(htmlBytes->ReserveBody(TRUE, filled.size(), 0, &room), S_OK);
    std::copy(filled.begin(), filled.end(), room);
    // Once room has been reserved, the original body is no longer lent.
    EXPECT_EQ(htmlBytes->ViewBody(TRUE, &data, &size), S_FALSE);
    // The offsets now count in the room: bytes 0 to 12 end after "&ouml;", the ä goes in there,
    // and bytes 12 to 19 follow.
    const CBodyPiece filledPieces[] = {
        {0, 12, nullptr}, {0, 1, u"\u00e4"}, {12, filled.size() - 12, nullptr}};
    EXPECT_EQ(htmlBytes->PutBody(TRUE, filledPieces, 3), S_OK);
    // The room's own entity survives, and the inserted ä is read back as the character itself.
    EXPECT_EQ(HtmlBody(html.Get()), u"<p>sch&ouml;\u00e4n</p>\r\n");

    // Ranges of a large room out of their order, or one range twice, are written as they are
    // given; in order, around the room, also when the texts add more than was said.
    const std::string content =
        Crlf("From: a@b.example\nContent-Type: text/html; charset=utf-8\n\n<p>sch\xC3\xB6n</p>\n");
    // The room's start equals filled. It then grows with 72-byte lines to at least 100000 bytes,
    // so the written message is large.
    std::string large = filled;
    while (large.size() < 100000)
        large += std::string(70, 'x') + "\r\n";
    // The length from byte 12 to the end, so {12, tail} covers the rest of the room.
    const std::size_t tail = large.size() - 12;
    std::u16string moreThanSaid;
    // Lines of 72 code units until at least 3000: 42 lines, 3024 units. This text goes into an
    // order that announces 1.
    while (moreThanSaid.size() < 3000)
        moreThanSaid += std::u16string(70, u'z') + u"\r\n";
    struct Order
    {
        std::vector<CBodyPiece> pieces;
        std::size_t added;
        std::string body;
    };
    // Orders: the tail before the head; the head twice, then the whole room; short pieces only,
    // giving "sch&ouml;xh&"; three bytes, y, then the rest; and finally the long text.
    const std::vector<Order> orders = {
        {{{12, tail, nullptr}, {0, 12, nullptr}}, 0, large.substr(12) + large.substr(0, 12)},
        {{{0, 12, nullptr}, {0, 12, nullptr}, {12, tail, nullptr}}, 0, large.substr(0, 12) + large},
        {{{3, 9, nullptr}, {0, 1, u"x"}, {5, 2, nullptr}}, 1, "sch&ouml;xh&"},
        {{{0, 3, nullptr}, {0, 1, u"y"}, {12, tail, nullptr}}, 1, "<p>y" + large.substr(12)},
        {{{0, 3, nullptr}, {0, moreThanSaid.size(), moreThanSaid.c_str()}, {12, tail, nullptr}},
         1,
         "<p>" + std::string(moreThanSaid.begin(), moreThanSaid.end()) + large.substr(12)},
    };
    for (std::size_t index = 0; index < orders.size(); ++index)
    {
        SCOPED_TRACE(index);
        const Order& order = orders[index];
        CComPtrT<IMessage> reordered = Open(content);
        CComPtrT<IMessageBodyBytes> reorderedBytes;
        ASSERT_EQ(reordered->QueryInterface(IID_IMessageBodyBytes, reorderedBytes.OutVoid()), S_OK);
        ASSERT_EQ(reorderedBytes->ViewBody(TRUE, &data, &size), S_OK);
        // order.added is the third argument. It is 1 where a single text piece follows and 0 where
        // none does.
        ASSERT_EQ(reorderedBytes->ReserveBody(TRUE, large.size(), order.added, &room), S_OK);
        std::copy(large.begin(), large.end(), room);
        CComPtrT<IBodyPart> part;
        // Taken before PutBody and Save, so the part's later use checks a handle that outlives the
        // rewrite.
        ASSERT_EQ(reordered->get_HTMLBodyPart(&part), S_OK);
        ASSERT_EQ(reorderedBytes->PutBody(TRUE, order.pieces.data(), order.pieces.size()), S_OK);
        const std::string saved = Save(reordered.Get());
        // Everything after the first blank line, which for this single-part message is the whole
        // body.
        EXPECT_EQ(saved.substr(saved.find("\r\n\r\n") + 4), order.body);
        // A second save must give the same bytes as the first, for every order.
        EXPECT_EQ(Save(reordered.Get()), saved);
        // A part taken before the message was written still reads its fields.
        CComPtrT<IFields> fields;
        ASSERT_EQ(part->get_Fields(&fields), S_OK);
        CComPtrT<IField> field;
        ASSERT_EQ(fields->get_Item(CTestBstr(u"urn:schemas:mailheader:content-type"), &field), S_OK);
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(field->get_Value(&value), S_OK);
        EXPECT_EQ(BstrToString(value.bstrVal), u"text/html; charset=utf-8");
        // Frees the string the Variant got from get_Value.
        VariantClear(&value);
    }
}

TEST_F(CdoBodyBytes, An8bitBodyGoesOutIn8bitAndAnAsciiHtmlBodyWithReferences)
{
    struct Case
    {
        const char* name;
        bool html;
        std::string contentType;
        std::string body;
        std::string disclaimer;
        // Includes the end of the header line before the body. This checks the declared transfer
        // encoding or charset as well as the body.
        std::string expected; // the saved message's end
    };
    // Text gets the disclaimer on its own line, followed by an empty line. HTML gets it between br
    // tags before the end tag. In the ASCII HTML case the euro and the character beyond the BMP
    // come out as decimal numeric references.
    const std::vector<Case> cases = {
        {"8bit text", false, kPlainUtf8,
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n",
         "M\xC3\xBCnchen",
         "8bit\r\n\r\nGr\xC3\xBC\xC3\x9F"
         "e\r\nM\xC3\xBCnchen\r\n\r\n"},
        {"8bit HTML", true, kHtmlUtf8, "<body>\xE2\x82\xAC</body>", "<body>\xE2\x82\xAC</body>",
         "8bit\r\n\r\n<body>\xE2\x82\xAC<br>\xE2\x82\xAC<br></body>\r\n"},
        {"ASCII HTML", true, kHtmlAscii, "<body>x</body>", "<body>\xE2\x82\xAC \xF0\x9F\x98\x80</body>",
         "us-ascii\r\n\r\n<body>x<br>&#8364; &#128512;<br></body>\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRefCountPtr<CJob> rule = NewRule();
        // Templates say that they are UTF-8 with a byte order mark, as the shipped ones do.
        rule->SetTextTemplate(Template("d.txt", "\xEF\xBB\xBF" + c.disclaimer));
        rule->SetHtmlTemplate(Template("d.html", "\xEF\xBB\xBF" + c.disclaimer));
        // Built with CR LF directly and without a MIME-Version line, unlike the content in
        // ExpectSameThroughBoth.
        const std::string content = "From: a@b.example\r\n" + c.contentType + "\r\n\r\n" + c.body;
        const Outcome outcome =
            Insert(content, {c.name, c.html, c.contentType, c.body, true, nullptr}, *rule, true);
        // Guards the substr below, whose start would otherwise wrap when the saved message is
        // shorter than expected.
        ASSERT_GE(outcome.saved.size(), c.expected.size());
        EXPECT_EQ(outcome.saved.substr(outcome.saved.size() - c.expected.size()), c.expected)
            << outcome.saved;
    }
}

TEST_F(CdoBodyBytes, AQuotedPrintableBodyKeepsTheLinesThatStay)
{
    // Lent decoded: the lines of the source that stay go out as they were written, the rest is
    // encoded anew; the text reads back as through the property, and every new line keeps to 76.
    const std::string kept = "Gr=C3=BC=C3=9Fe aus M=C3=BCnchen, ein langer Absatz, der weich umbrochen =\r\n"
                             "wird und mit einem Umlaut endet: =C3=A4\r\n";
    struct Case
    {
        const char* name;
        std::string body;
        std::string disclaimer;
        bool keepsSource;
    };
    // The disclaimers test, in turn: a line of 101 characters that must be wrapped; a line equal
    // to the multipart delimiter followed by a UTF-8 character; a marker inside a line; and
    // lower-case hex in the source.
    const std::vector<Case> cases = {
        {"disclaimer after the last line", kept, "\xC3\xBC" + std::string(100, 'y'), true},
        {"last line without line end", kept + "offen", "--b1\r\n\xC3\xBC", true},
        {"a marker inside a line", kept + "x -----Original Message----- y\r\nalt\r\n", "neu", true},
        {"lower-case hex", "gr=c3=bc=c3=9fe\r\n", "z", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRefCountPtr<CJob> rule = NewRule();
        rule->SetTextTemplate(Template("d.txt", "\xEF\xBB\xBF" + c.disclaimer));
        rule->SetInsertAtText(TRUE);
        // Only the third row's body holds this marker. The other rows take the disclaimer at the
        // end.
        rule->SetTextMarkers(std::vector<std::string>{"-----Original Message-----"});
        const std::string type = "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Transfer-Encoding: quoted-printable";
        // The body is followed by CR LF and the closing delimiter, inside a multipart with
        // boundary b1.
        const std::string content = "From: a@b.example\r\n" + type + "\r\n\r\n" + c.body + "\r\n--b1--\r\n";
        EXPECT_TRUE(Lends(Open(content).Get(), false));
        const BodyCase bodyCase{c.name, false, type, c.body, true, nullptr};
        const Outcome lent = Insert(content, bodyCase, *rule, true);
        const Outcome read = Insert(content, bodyCase, *rule, false);
        // The bytes of the two paths may differ here, since only the lent one keeps source lines.
        // Only counts and the decoded text, read back from reopened messages, are compared.
        EXPECT_EQ(lent.added, read.added);
        EXPECT_EQ(TextBody(Open(lent.saved).Get()), TextBody(Open(read.saved).Get()));
        // Looks for the body's first source line with its CR LF, soft break included, in the lent
        // output.
        EXPECT_EQ(lent.saved.find(c.body.substr(0, c.body.find("\r\n") + 2)) != std::string::npos,
                  c.keepsSource)
            << lent.saved;
        EXPECT_EQ(MailSafetyFault(lent.saved), "");
        // If the header were absent, start would be npos and the loop below would not run.
        const size_t start = lent.saved.find("quoted-printable\r\n\r\n");
        for (size_t line = start, end = 0; line < lent.saved.size(); line = end + 2)
        {
            // Past the last CR LF, find gives npos and end is clamped to the message size. end
            // plus 2 then passes the size, which ends the loop.
            end = std::min(lent.saved.find("\r\n", line), lent.saved.size());
            // Checks every line from the header's own line to the end of the message, including
            // the closing delimiter.
            EXPECT_LE(end - line, 78u) << lent.saved.substr(line, end - line);
        }
        // No line of the body may close the multipart early.
        EXPECT_EQ(lent.saved.find("\r\n--b1\r\n\xC3"), std::string::npos);
        size_t delimiters = 0;
        for (size_t at = lent.saved.find("\r\n--b1"); at != std::string::npos;
             at = lent.saved.find("\r\n--b1", at + 1))
            ++delimiters;
        // One delimiter after the header and one closing delimiter. Any third means a body line
        // matched the boundary.
        EXPECT_EQ(delimiters, 2u) << lent.saved;
    }
}
