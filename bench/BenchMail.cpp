/*
 * Builds synthetic mail for the body benchmarks. Each kind's generator joins Headers to a body
 * that it grows by repeating fixed German sentences, HTML paragraphs or seeded random base64 lines
 * until a target size is reached. Bodies therefore end slightly above the requested size rather
 * than exactly at it. Kinds holds a static table from names to those generators, and Find searches
 * it by name. ToLatin1 and QuotedPrintable rework the generated UTF-8 text for the Latin-1 and
 * quoted-printable kinds.
 */
#include "bench/BenchMail.h"

#include <random>

namespace
{
// Sentences of an ordinary German business letter; most lines hold an umlaut or an ß.
constexpr const char* kSentences[] = {
    "Sehr geehrte Damen und Herren,",
    "vielen Dank für Ihre Anfrage vom letzten Montag und das freundliche Gespräch.",
    "Anbei erhalten Sie unser Angebot für die Büroräume in der Königstraße 12.",
    "Die Übergabe ist für März geplant; die Schlüssel liegen im Empfang bereit.",
    "Bitte prüfen Sie die Unterlagen und geben Sie uns bis Freitag Bescheid.",
    "Für Rückfragen stehen wir Ihnen jederzeit gern zur Verfügung.",
    "Mit freundlichen Grüßen aus München",
    "",
};

// Appends whole sentences while the text is still shorter than size, so the result overshoots by
// up to one sentence and its line end; a size of 0 gives an empty string. The empty entry of
// kSentences closes a paragraph.
std::string GermanParagraphs(std::size_t size, const char* lineEnd, const char* paragraphEnd)
{
    std::string text;
    // The extra 256 bytes leave room for that overshoot.
    text.reserve(size + 256);
    std::size_t sentence = 0;
    while (text.size() < size)
    {
        // The counter wraps through the eight entries, so the ninth line taken is the first
        // sentence again.
        const std::string line = kSentences[sentence++ % std::size(kSentences)];
        text += line;
        text += line.empty() ? paragraphEnd : lineEnd;
    }
    return text;
}

// The meta charset matches the paragraph's form: raw UTF-8 umlauts with utf-8, or HTML entities
// with us-ascii.
std::string HtmlParagraphs(std::size_t size, bool rawUmlauts)
{
    std::string html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
    html += rawUmlauts ? "utf-8" : "us-ascii";
    html += "\"></head><body lang=DE>\r\n";
    const std::string paragraph =
        rawUmlauts
            ? "<p class=MsoNormal>Anbei erhalten Sie unser Angebot für die Büroräume in der "
              "Königstraße; die Übergabe ist für März geplant. Grüße aus München.</p>\r\n"
            : "<p class=MsoNormal>Anbei erhalten Sie unser Angebot f&uuml;r die B&uuml;ror&auml;ume in "
              "der K&ouml;nigstra&szlig;e; die &Uuml;bergabe ist f&uuml;r M&auml;rz geplant.</p>\r\n";
    // The size check counts the head and meta tag too; the closing tags are added after the loop,
    // past size.
    while (html.size() < size)
        html += paragraph;
    return html + "</body></html>\r\n";
}

std::string Base64Lines(std::size_t size)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Fixed seed 7 makes every run produce the same lines. Each line is 76 characters plus CR LF,
    // 78 bytes, so size 100 gives two lines, 156 bytes.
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

std::string GermanMail(std::size_t size)
{
    return CBenchMail::Headers("Angebot", "text/plain; charset=utf-8", "8bit") +
           CBenchMail::GermanLines(size);
}

std::string Latin1Mail(std::size_t size)
{
    return CBenchMail::Headers("Angebot", "text/plain; charset=iso-8859-1", "8bit") +
           CBenchMail::ToLatin1(CBenchMail::GermanLines(size));
}

// Paragraphs as one line each, as mail clients write them before quoted-printable breaks them.
std::string QuotedPrintableMail(std::size_t size)
{
    // Only nine tenths of size is generated before encoding, since each raw umlaut's two UTF-8
    // bytes grow to six characters; for size 10000 the text starts at 9000 bytes.
    return CBenchMail::Headers("Angebot", "text/plain; charset=utf-8", "quoted-printable") +
           CBenchMail::QuotedPrintable(GermanParagraphs(size * 9 / 10, " ", "\r\n\r\n"));
}

std::string HtmlMail(std::size_t size)
{
    // The entity form needs no 8bit, so no transfer encoding is named.
    return CBenchMail::Headers("Angebot", "text/html; charset=us-ascii") + HtmlParagraphs(size, false);
}

std::string HtmlUtf8Mail(std::size_t size)
{
    return CBenchMail::Headers("Angebot", "text/html; charset=utf-8", "8bit") + HtmlParagraphs(size, true);
}

std::string AsciiMail(std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "Dear Sir or Madam, please find attached our offer for the office rooms in King Street.\r\n";
    return CBenchMail::Headers("Offer", "text/plain; charset=us-ascii") + text;
}

// The text gets a third of size and the HTML two thirds: 30000 gives 10000 and 20000, plus headers
// and boundary lines.
std::string AlternativeMail(std::size_t size)
{
    // Both bodies end in CR LF, so each boundary line that follows begins on a line of its own.
    return CBenchMail::Headers("Angebot", "multipart/alternative; boundary=\"b1\"") +
           "--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
           CBenchMail::GermanLines(size / 3) +
           "--b1\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
           HtmlParagraphs(size * 2 / 3, true) + "--b1--\r\n";
}

std::string AttachmentMail(std::size_t size)
{
    // The text part is fixed at 1700 bytes, and the attachment gets size minus 2048. Sizes of 2048
    // or less give an attachment part with an empty body.
    return CBenchMail::Headers("Angebot", "multipart/mixed; boundary=\"m1\"") +
           "--m1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
           CBenchMail::GermanLines(1700) +
           "--m1\r\nContent-Type: application/octet-stream; name=\"daten.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
           "filename=\"daten.bin\"\r\n\r\n" +
           Base64Lines(size > 2048 ? size - 2048 : 0) + "--m1--\r\n";
}
} // namespace

const std::vector<CBenchMail::Kind>& CBenchMail::Kinds()
{
    // A function-local static is built once on first use, so the pointers Find returns stay valid
    // for the rest of the program.
    static const std::vector<Kind> kinds = {
        {"german", "German text, UTF-8, 8bit", GermanMail},
        {"latin1", "German text, ISO-8859-1, 8bit", Latin1Mail},
        {"qp", "German text, UTF-8, quoted-printable", QuotedPrintableMail},
        {"html", "HTML, us-ascii with entities", HtmlMail},
        {"html-utf8", "HTML with umlauts, UTF-8, 8bit", HtmlUtf8Mail},
        {"ascii", "English text, us-ascii, 7bit", AsciiMail},
        {"alternative", "German text + HTML alternative, UTF-8", AlternativeMail},
        {"attachment", "short German text + base64 attachment", AttachmentMail},
    };
    return kinds;
}

const CBenchMail::Kind* CBenchMail::Find(const std::string& name)
{
    for (const Kind& kind : Kinds())
        if (name == kind.name)
            return &kind;
    return nullptr;
}

std::string CBenchMail::Headers(const std::string& subject, const std::string& contentType,
                                const std::string& transferEncoding)
{
    // The Message-ID and Date are fixed, so the same subject and type always give byte-identical
    // headers.
    std::string headers =
        "From: Max Muster <max.muster@firma.local>\r\nTo: kunde@example.com\r\nSubject: " + subject +
        "\r\nMessage-ID: <bench@firma.local>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0100\r\n"
        "MIME-Version: 1.0\r\nContent-Type: " +
        contentType + "\r\n";
    // An empty transferEncoding leaves the field out.
    if (!transferEncoding.empty())
        headers += "Content-Transfer-Encoding: " + transferEncoding + "\r\n";
    // The empty line ends the header block, so the body can be appended directly.
    return headers + "\r\n";
}

std::string CBenchMail::GermanLines(std::size_t size)
{
    // With CR LF after every entry, the empty entry produces a blank line between paragraphs.
    return GermanParagraphs(size, "\r\n", "\r\n");
}

std::string CBenchMail::ToLatin1(const std::string& utf8)
{
    std::string latin1;
    latin1.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i)
    {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // A lead byte of the form 110xxxxx folds with its continuation byte into one code point.
        // For ü, C3 BC gives (0x03 << 6) | 0x3C = 0xFC. Every other byte, and a lead byte in the
        // last position, is copied unchanged.
        if ((lead & 0xE0) == 0xC0 && i + 1 < utf8.size())
            latin1 +=
                static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        else
            latin1 += utf8[i];
    }
    return latin1;
}

std::string CBenchMail::QuotedPrintable(const std::string& bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 5 / 4);
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A CR LF in the input is kept as a hard line break and starts a new line at column 0.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
        {
            out += "\r\n";
            column = 0;
            ++i;
            continue;
        }
        // A space or tab just before a line end, or at the very end, must be encoded under
        // quoted-printable rules, because a bare one would be trailing whitespace.
        const bool lineEnds = i + 1 == bytes.size() || bytes[i + 1] == '\r';
        // Printable ASCII except '=' stays literal. Everything else, including each UTF-8 byte,
        // becomes =XX.
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnds);
        const std::size_t width = literal ? 1 : 3;
        // Breaking when the width would pass 75 leaves room for the soft-break '=' within 76
        // characters. At column 74 an escape of width 3 breaks first, so an =XX is never split.
        if (column + width > 75)
        {
            out += "=\r\n";
            column = 0;
        }
        if (literal)
            out += static_cast<char>(c);
        else
        {
            out += '=';
            // The high nibble comes first, so the byte 0xC3 becomes =C3.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
        column += width;
    }
    return out;
}
