// A rule's disclaimers put into any plain or HTML body twice: once into the message that lends its
// body as bytes, once behind a wrapper that offers the body properties only (UTF-16 text, the way
// the message was always written). Property: both give the same saved message, byte for byte, the
// same result and the same replacement count; only a quoted-printable body, which the lent path
// writes back keeping its source's lines where they stay, may differ in its bytes, and then both
// messages read back the same bodies.
//
// Input: a byte of rule switches, a byte of labels (charset, transfer encoding, no MIME-Version,
// no Content-Type for a plain body), then the body, the bottom template, the marker phrases, the
// search text and the replacement of one table entry (its first 16 bytes), separated by NUL bytes.
// In all but the last two, the bytes 1 to 8, 14 to 19 and 24 to 26 stand for the pieces that
// placing looks for and the bytes that UTF-8 makes hard, so that the fuzzer reaches them without a
// dictionary; the first two bytes 255 and the byte after them stand for a line of about a thousand
// bytes, and the first byte 27 and the byte after it for paragraphs of umlauts of 8 KB to 80 KB
// (a body the message is written around, or not, once it is filled with entities). A message
// saved once more gives the same bytes.

#include "common/Job.h"
#include "common/JobExtendedOptions.h"
#include "common/Replacements.h"
#include "tests/cdo/BodyInsertion.h"
#include "tests/cdo/PropertiesOnlyMessage.h"
#include "tests/fuzz/FuzzCdoMessage.h"
#include "tests/fuzz/FuzzTempFolder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
enum Switches : uint8_t
{
    kHtml = 1,
    kAlternative = 2, // a plain and an HTML body, the one kHtml names from the input; both get disclaimers
    kAtText = 4,
    kTopTemplate = 8,
    kSuppressEmptyLines = 16,
    kActiveEntry = 32,
    kLineBreak = 64,
    kMixed = 128, // the body (or the alternative) in a multipart/mixed beside an attachment
};

constexpr std::array<std::string_view, 8> kCharsets = {"",           "us-ascii", "utf-8", "\"UTF-8\"",
                                                       "iso-8859-1", "ascii",    "utf8",  "x-unknown"};
constexpr std::array<std::string_view, 8> kEncodings = {
    "", "7bit", "8bit", "binary", "quoted-printable", "base64", "8BIT", "x-token"};

// Pieces the placing looks for, by the byte that stands for them.
std::string_view Piece(uint8_t byte)
{
    switch (byte)
    {
    case 1:
        return "\r\n";
    case 2:
        return "@@DISCLAIMER@@";
    case 3:
        return "</body>";
    case 4:
        return "</html>";
    case 5:
        return "%%";
    case 6:
        return "\r\n--";
    case 7:
        return "\r\n.";
    case 8:
        return "<body>";
    case 14:
        return "\xC3\xA4\xE2\x82\xAC"; // an umlaut and the euro sign in UTF-8
    case 15:
        return "-----Original Message-----";
    case 16:
        return "\r\n--b1\r\n";
    case 17:
        return "&auml;";
    case 18:
        return "\xEF\xBB\xBF"; // a byte order mark
    case 19:
        return "\xED\xA0\x80"; // a surrogate written as UTF-8: no valid UTF-8
    case 24:
        return "\xF0\x9F\x98\x80"; // four bytes, two code units
    case 25:
        return "color=#";
    case 26:
        return std::string_view("\0", 1);
    default:
        return {};
    }
}

std::string UmlautParagraphs(std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "<p>Gr\xC3\xBC\xC3\x9F"
                "e aus M\xC3\xBCnchen</p>\r\n";
    return text;
}

std::string Expand(std::string_view bytes)
{
    std::string text;
    for (char c : bytes)
    {
        const std::string_view piece = Piece(static_cast<uint8_t>(c));
        if (piece.empty())
            text += c;
        else
            text += piece;
    }
    // One long line at most, of 990 to 1005 bytes by the byte after the mark: more only makes
    // every pass over the body slower.
    if (const size_t at = text.find("\xFF\xFF"); at != std::string::npos)
    {
        const size_t length = 990 + (at + 2 < text.size() ? static_cast<uint8_t>(text[at + 2]) % 16 : 10);
        text.replace(at, std::min<size_t>(3, text.size() - at), std::string(length, 'x'));
    }
    // 8 KB to 80 KB by the byte after the mark: filled, on both sides of the least body the
    // message is written around.
    if (const size_t at = text.find('\x1B'); at != std::string::npos)
    {
        const size_t size = 8000 * (1 + (at + 1 < text.size() ? static_cast<uint8_t>(text[at + 1]) % 10 : 9));
        text.replace(at, std::min<size_t>(2, text.size() - at), UmlautParagraphs(size));
    }
    return text;
}

// The replacement stands for every occurrence of the search text, the long line's bytes
// included: a few bytes reach every path, more only multiply the body (a thousandfold for a search
// text of one byte), and with it the time of every pass over it under the sanitizers.
constexpr size_t kLongestReplacement = 16;

struct FuzzInput
{
    uint8_t switches = 0;
    std::string charset;  // the Content-Type parameter
    std::string encoding; // the Content-Transfer-Encoding field
    bool mimeVersion = true;
    bool plainTyped = true; // false: a plain body without a Content-Type field, which is read as US-ASCII
    std::string body;
    std::string bottom;
    std::vector<std::string> markers; // the rule's list of phrases, split at bytes 31
    std::string search;
    std::string replacement;
};

FuzzInput Split(const uint8_t* data, size_t size)
{
    FuzzInput input;
    input.switches = data[0];
    const uint8_t labels = data[1];
    const std::string_view charset = kCharsets[labels & 7];
    const std::string_view encoding = kEncodings[(labels >> 3) & 7];
    if (!charset.empty())
        input.charset = "; charset=" + std::string(charset);
    if (!encoding.empty())
        input.encoding = "Content-Transfer-Encoding: " + std::string(encoding) + "\r\n";
    input.mimeVersion = (labels & 64) == 0;
    input.plainTyped = (labels & 128) == 0;

    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string markers;
    std::string* fields[] = {&input.body, &input.bottom, &markers, &input.search, &input.replacement};
    for (size_t i = 0; i < std::size(fields); ++i)
    {
        const size_t end = rest.find('\0');
        const std::string_view field = rest.substr(0, end);
        *fields[i] = i < 4 ? Expand(field) : std::string(field.substr(0, kLongestReplacement));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    for (size_t start = 0;;)
    {
        const size_t end = markers.find('\x1F', start);
        input.markers.push_back(markers.substr(start, end - start));
        if (end == std::string::npos)
            return input;
        start = end + 1;
    }
}

std::string Entity(bool html, const FuzzInput& input, std::string_view body)
{
    const std::string type = html || input.plainTyped ? std::string("Content-Type: text/") +
                                                            (html ? "html" : "plain") + input.charset + "\r\n"
                                                      : "";
    return type + input.encoding + "\r\n" + std::string(body);
}

std::string Message(const FuzzInput& input)
{
    const bool html = (input.switches & kHtml) != 0;
    std::string content = "From: a@b.example\r\nTo: c@d.example\r\nSubject: s\r\n";
    if (input.mimeVersion)
        content += "MIME-Version: 1.0\r\n";
    if ((input.switches & kMixed) != 0)
        content += "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n";
    if ((input.switches & kAlternative) != 0)
        content += "Content-Type: multipart/alternative; boundary=\"a1\"\r\n\r\n--a1\r\n" +
                   Entity(false, input, html ? "Hallo\r\n" : input.body) + "\r\n--a1\r\n" +
                   Entity(true, input, html ? input.body : "<p>Hallo</p>\r\n") + "\r\n--a1--\r\n";
    else
        content += Entity(html, input, input.body);
    if ((input.switches & kMixed) != 0)
        content += "\r\n--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                   "filename=a.bin\r\n\r\nAAEC\r\n--b1--\r\n";
    return content;
}

const std::string& Folder()
{
    static const std::string folder = MakeFuzzFolder("body-bytes");
    return folder;
}

std::string WriteTemplate(const std::string& name, const std::string& text)
{
    const std::string path = Folder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

CRefCountPtr<CJob> Rule(const FuzzInput& input)
{
    CRefCountPtr<CJob> rule(new CJob(nullptr));
    rule->SetUseTextDisclaimer(TRUE);
    rule->SetUseHtmlDisclaimer(TRUE);
    rule->SetTextTemplate(WriteTemplate("bottom.txt", input.bottom));
    rule->SetHtmlTemplate(WriteTemplate("bottom.html", input.bottom));
    const bool top = (input.switches & kTopTemplate) != 0;
    rule->SetTextTemplateTop(top ? WriteTemplate("top.txt", "Vertraulich") : "");
    rule->SetHtmlTemplateTop(top ? WriteTemplate("top.html", "<body><b>Vertraulich</b></body>") : "");
    rule->SetInsertAtText((input.switches & kAtText) != 0 ? TRUE : FALSE);
    rule->SetTextMarkers(input.markers);
    rule->SetHtmlMarkers(input.markers);

    CJobExtendedOptions options;
    options.SetSuppressEmptyLines((input.switches & kSuppressEmptyLines) != 0);
    options.SetTextLineBreak((input.switches & kLineBreak) != 0);
    options.SetHtmlLineBreak((input.switches & kLineBreak) != 0);
    rule->SetExtendedOptions(options);

    // One entry more in each kind's table, over the default entries.
    if (!input.search.empty())
    {
        const int active = (input.switches & kActiveEntry) != 0 ? 1 : 0;
        CReplacements text = rule->GetTextReplacements();
        text.Set(input.search, input.replacement, active);
        rule->SetTextReplacements(text);
        CReplacements html = rule->GetHtmlReplacements();
        html.Set(input.search, input.replacement, active);
        rule->SetHtmlReplacements(html);
    }
    return rule;
}

class CQuietLog final : public CProcessorLog
{
public:
    std::string GetFileName() const override { return {}; }
    std::string GetHeader() const override { return {}; }
};

struct Outcome
{
    std::string saved;
    std::vector<BodyInsertion> insertions;
};

std::u16string BodyOf(const std::string& saved, HRESULT (IMessage::*getter)(BSTR*))
{
    OpenMessage open = Open(saved);
    BSTR text = nullptr;
    if ((open.message.Get()->*getter)(&text) != S_OK)
        return u"(unreadable)";
    std::u16string body(text, SysStringLen(text));
    SysFreeString(text);
    return body;
}

bool ReadsTheSame(const std::string& lent, const std::string& read)
{
    return lent.find("quoted-printable") != std::string::npos &&
           BodyOf(lent, &IMessage::get_TextBody) == BodyOf(read, &IMessage::get_TextBody) &&
           BodyOf(lent, &IMessage::get_HTMLBody) == BodyOf(read, &IMessage::get_HTMLBody);
}

Outcome Insert(const std::string& content, const CJob& rule, const std::vector<bool>& kinds, bool lend)
{
    CQuietLog log;
    OpenMessage open = Open(content);
    CComPtrT<IMessage> message =
        lend ? open.message : CComPtrT<IMessage>(new CPropertiesOnly(open.message.Get()));
    Outcome outcome;
    for (bool html : kinds)
        outcome.insertions.push_back(InsertIntoBody(message, rule, html, log));
    outcome.saved = Save(open);
    FUZZ_CHECK(Save(open) == outcome.saved);
    return outcome;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CdoFactory();
    Folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const FuzzInput input = Split(data, size);
    const std::string content = Message(input);
    CRefCountPtr<CJob> rule = Rule(input);
    const std::vector<bool> kinds = (input.switches & kAlternative) != 0
                                        ? std::vector<bool>{false, true}
                                        : std::vector<bool>{(input.switches & kHtml) != 0};
    const Outcome lent = Insert(content, *rule, kinds, true);
    const Outcome read = Insert(content, *rule, kinds, false);
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        FUZZ_CHECK(lent.insertions[i].added == read.insertions[i].added);
        FUZZ_CHECK(lent.insertions[i].replacements == read.insertions[i].replacements);
    }
    FUZZ_CHECK(lent.saved == read.saved || ReadsTheSame(lent.saved, read.saved));
    return 0;
}
