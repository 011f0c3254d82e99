#include "platform/cdo/MimeDocument.h"

#include "platform/cdo/MimeParser.h"
#include "platform/cdo/MimeText.h"
#include "platform/win32/AsciiText.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace
{
bool IsAttachment(const CMimePart& part)
{
    return part.Disposition() == "attachment" || !part.FileName().empty();
}

// The root of a multipart/related: the child its "start" names, else the first.
CMimePart* RelatedRoot(const CMimePart& related)
{
    const std::string start = related.TypeParameter("start");
    if (!start.empty())
        for (const auto& child : related.Children())
            if (child->RawValue("Content-ID") == start)
                return child.get();
    return related.Children().empty() ? nullptr : related.Children().front().get();
}

CMimePart* FindBodyIn(CMimePart& part, std::string_view subtype)
{
    if (!part.IsMultipart())
        return part.IsType("text", subtype) && !IsAttachment(part) ? &part : nullptr;
    if (part.MediaSubtype() == "related")
    {
        CMimePart* root = RelatedRoot(part);
        return root != nullptr ? FindBodyIn(*root, subtype) : nullptr;
    }
    for (const auto& child : part.Children())
    {
        if (!child->IsMultipart() && IsAttachment(*child))
            continue;
        if (CMimePart* found = FindBodyIn(*child, subtype))
            return found;
    }
    return nullptr;
}

void CollectAttachments(CMimePart& part, const CMimePart* text, const CMimePart* html,
                        std::vector<CMimePart*>& out)
{
    if (&part == text || &part == html)
        return;
    if (!part.IsMultipart())
    {
        out.push_back(&part);
        return;
    }
    const bool alternative = part.MediaSubtype() == "alternative";
    const CMimePart* relatedRoot = part.MediaSubtype() == "related" ? RelatedRoot(part) : nullptr;
    for (const auto& child : part.Children())
    {
        // Alternatives are views of the body, and the other parts of a multipart/related are
        // resources of its root (inline images), not attachments.
        const bool resource = relatedRoot != nullptr && child.get() != relatedRoot;
        if ((alternative || resource) && !child->IsMultipart())
            continue;
        CollectAttachments(*child, text, html, out);
    }
}

// The longest line that 7bit and 8bit allow, without its line end (RFC 5322, 2.1.1).
constexpr size_t kMaxLine = 998;
// What the room of a body filled in place spares beyond the message as it stands and what the
// borrower says it adds: the fields written anew after the body (a corrected sender). Where they
// need more, the message is written as usual, beside the room.
constexpr size_t kRoomForFields = 256;
// The smallest filled body the message is written around: below it, reading the written message
// again when it is used after the save costs more than the copy it saves.
constexpr size_t kWrittenAroundFrom = size_t{16} << 10;

// Whether a body of the transfer encoding stays 8bit while its lines fit: the service hands 8-bit
// mail only to a next hop that takes it, and quoted-printable would grow the text and cost a pass
// over it. A 7bit body was declared 7-bit to the next hop already, and stays so.
bool MayGoAsEightBit(const std::string& encoding)
{
    return encoding == "8bit";
}

template <class T> struct GObjectDeleter
{
    void operator()(T* object) const
    {
        if (object != nullptr)
            g_object_unref(object);
    }
};
} // namespace

CMimeDocument::CMimeDocument() : CMimeDocument(std::string()) {}

CMimeDocument::CMimeDocument(std::string content) : m_ownSource(std::move(content)), m_source(m_ownSource)
{
    m_root = CMimeParser(m_source).Parse();
}

CMimeDocument::CMimeDocument(std::string_view content, CComPtrT<IUnknown> keeper)
    : m_keeper(std::move(keeper)), m_source(content)
{
    m_root = CMimeParser(m_source).Parse();
}

std::string CMimeDocument::Serialise() const
{
    CMimeOutput counted;
    m_root->Serialise(counted, m_source);
    std::string out;
    out.reserve(counted.Size());
    CMimeOutput written(out);
    m_root->Serialise(written, m_source);
    return out;
}

namespace
{
// Moves the ranges (in order in the room and in the message) to their places in the message:
// those that go towards the start first, from the first, then those that go towards the end,
// from the last, so that no range is overwritten before it moved.
void MoveRanges(std::string& room, const std::vector<CMimeOutput::CMove>& moves)
{
    for (const CMimeOutput::CMove& move : moves)
        if (move.to < move.from)
            std::memmove(room.data() + move.to, room.data() + move.from, move.length);
    for (auto move = moves.rbegin(); move != moves.rend(); ++move)
        if (move->to > move->from)
            std::memmove(room.data() + move->to, room.data() + move->from, move->length);
}
} // namespace

std::string CMimeDocument::TakeSerialised()
{
    std::string out;
    if (WriteInRoom(out))
        return out;
    return Serialise();
}

namespace
{
// How the entities under the part write the room: the pieces that are ranges of it, and whether
// any of them go through a transfer encoding or were joined.
void CountRoomPieces(const CMimePart& part, const std::shared_ptr<std::string>& room, size_t& raw,
                     size_t& encoded)
{
    for (const auto& child : part.Children())
        CountRoomPieces(*child, room, raw, encoded);
    for (const CMimeSpan& piece : part.BodyPieceSpans())
        if (piece.shared == room)
            ++(part.QuotesBodyPieces() ? encoded : raw);
}
} // namespace

bool CMimeDocument::RoomWrittenAsItLies() const
{
    if (!m_room)
        return false;
    // Still lent, the room is the borrower's.
    if (std::any_of(m_lent.begin(), m_lent.end(),
                    [this](const CLentBody& lent) { return lent.replaced == m_room; }))
        return false;
    size_t raw = 0;
    size_t encoded = 0;
    CountRoomPieces(*m_root, m_room, raw, encoded);
    return raw > 0 && encoded == 0;
}

// The message is counted first, noting where each range of the room goes; when the room holds
// the whole message, the ranges move to their places and the rest is written around them.
bool CMimeDocument::WriteInRoom(std::string& out)
{
    if (!RoomWrittenAsItLies())
        return false;
    std::string& room = *m_room;
    CMimeOutput counted{std::string_view(room)};
    m_root->Serialise(counted, m_source);
    if (!counted.MovesInOrder() || counted.Size() > room.capacity())
        return false;
    // Within its capacity the room keeps its place, so the ranges are still known by where they lie.
    const std::string_view original(room);
    room.resize(std::max(room.size(), counted.Size()));
    MoveRanges(room, counted.Moves());
    CMimeOutput written(room, original);
    m_root->Serialise(written, m_source);
    room.resize(counted.Size());
    out = std::move(room);
    m_room.reset();
    m_spent = true;
    // The message goes on as what it was written as; what this document was read from goes now,
    // not when the last object bound to it does, so that the message is not held twice.
    m_keeper.Release();
    std::string().swap(m_ownSource);
    m_source = {};
    return true;
}

CMimePart* CMimeDocument::FindBody(std::string_view subtype) const
{
    return FindBodyIn(*m_root, subtype);
}

std::vector<CMimePart*> CMimeDocument::Attachments() const
{
    std::vector<CMimePart*> attachments;
    CollectAttachments(*m_root, FindBody("plain"), FindBody("html"), attachments);
    return attachments;
}

std::u16string CMimeDocument::HeaderText(const CMimePart& part, std::string_view name) const
{
    return CMimeText::Utf8ToUtf16(CMimeText::DecodeHeaderText(part.RawValue(name)));
}

namespace
{
// The content of a leaf: its bytes where they lie when no transfer encoding changed them, else
// decoded into `decoded`.
std::string_view DecodedContent(std::string_view body, const std::string& encoding, std::string& decoded)
{
    if (!CMimeText::IsDecodedInTransfer(encoding))
        return body;
    decoded = CMimeText::TransferDecode(body, encoding);
    return decoded;
}
} // namespace

std::u16string CMimeDocument::BodyText(const CMimePart& part) const
{
    std::string decoded;
    std::u16string text =
        CMimeText::CharsetToUtf16(DecodedContent(part.BodyBytes(m_source), part.TransferEncoding(), decoded),
                                  part.TypeParameter("charset"));
    if (!CMimeText::HasOnlyCrLf(text))
        return CMimeText::ToCrLf(text);
    return text;
}

std::string CMimeDocument::RewriteFault(const CMimePart& part) const
{
    if (part.BodyRewritten())
        return {};
    const std::string_view body = part.BodyBytes(m_source);
    const std::string encoding = part.TransferEncoding();
    if (!CMimeText::IsCleanTransferEncoding(body, encoding))
    {
        if (encoding == "base64" || encoding == "quoted-printable")
            return "its content is not valid " + encoding;
        return "its transfer encoding \"" + encoding + "\" cannot be written back";
    }
    const std::string charset = part.TypeParameter("charset");
    std::string decoded;
    if (CMimeText::DecodesCleanly(DecodedContent(body, encoding, decoded), charset))
        return {};
    const std::string label = "\"" + (charset.empty() ? "us-ascii" : charset) + "\"";
    if (CMimeText::GuessesCharset(charset))
        return "its charset " + label +
               " does not say what its 8-bit bytes are, and they are neither UTF-8 nor Windows-1252 text";
    return "its bytes are not valid in its charset " + label;
}

void CMimeDocument::SetBodyText(CMimePart& part, std::u16string_view text, bool html)
{
    // Text whose line ends are CR LF already is converted where it lies.
    std::u16string normalised;
    std::u16string_view lines = text;
    if (!CMimeText::HasOnlyCrLf(text))
    {
        normalised = CMimeText::ToCrLf(text);
        lines = normalised;
    }
    const std::string oldCharset = CMimeText::Lower(part.TypeParameter("charset"));
    const std::string charset = oldCharset.empty() ? "us-ascii" : oldCharset;
    std::string newCharset = charset;
    std::string bytes;
    const bool known = CMimeText::IsKnownCharset(charset);
    if (!(known && CMimeText::Utf16ToCharset(lines, charset, html, bytes)))
    {
        newCharset = "utf-8";
        bytes = CMimeText::Utf16ToUtf8(lines);
    }

    StoreBodyBytes(part, std::move(bytes), charset, newCharset);
}

void CMimeDocument::StoreBodyBytes(CMimePart& part, std::string bytes, const std::string& charset,
                                   const std::string& newCharset)
{
    const std::string oldEncoding = part.TransferEncoding();
    std::string encoding;
    // Text whose line ends are no CR LF bytes (UTF-16) survives only base64.
    if (oldEncoding == "base64" || !CMimeText::IsAsciiCompatible(newCharset))
        encoding = "base64";
    else if (CMimeText::HasDelimiterLine(bytes, part.EnclosingBoundaries()))
        encoding = "quoted-printable";
    else if (CMimeText::IsSevenBitLines(bytes, kMaxLine))
        encoding = oldEncoding == "quoted-printable" ? "quoted-printable" : "7bit";
    else if (MayGoAsEightBit(oldEncoding) && CMimeText::IsEightBitLines(bytes, kMaxLine))
        encoding = "8bit";
    else
        encoding = "quoted-printable";

    SetTypeFields(part, charset, newCharset, encoding);
    if (encoding == "base64")
        part.SetBody(CMimeText::TransferEncode(bytes, encoding));
    else if (encoding == "quoted-printable")
    {
        // Encoded as it is written: the text is held once, never beside its encoded copy.
        std::vector<CMimeSpan> text;
        text.push_back(CMimeSpan::Owned(std::move(bytes)));
        part.SetBodyPieces(std::move(text), true);
    }
    else
        part.SetBody(std::move(bytes));
}

void CMimeDocument::SetTypeFields(CMimePart& part, const std::string& charset, const std::string& newCharset,
                                  const std::string& encoding)
{
    if (newCharset != charset)
    {
        // The sender's parameters stay as written; only the charset changes. An invalid field
        // gives way to one of our own.
        const std::string value = part.RawValue("Content-Type");
        part.SetHeader("Content-Type", value.empty() || !part.HasValidContentType()
                                           ? "text/" + part.MediaSubtype() + "; charset=" + newCharset
                                           : CMimeText::WithCharsetParameter(value, newCharset));
    }
    const std::string oldEncoding = part.TransferEncoding();
    const std::string effectiveOld = oldEncoding.empty() ? "7bit" : oldEncoding;
    if (encoding != effectiveOld)
        part.SetHeader("Content-Transfer-Encoding", encoding);
    if (&part == m_root.get() && (newCharset != charset || encoding != effectiveOld) &&
        !part.HasHeader("MIME-Version"))
        part.SetHeader("MIME-Version", "1.0");
}

namespace
{

bool IsUntouchedByTransfer(const std::string& encoding)
{
    return encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
}

// Charsets whose valid UTF-8 bytes BodyText reads as UTF-8.
bool ReadsUtf8As(const std::string& charset)
{
    const std::string lower = CMimeText::Lower(charset);
    return lower.empty() || lower == "us-ascii" || lower == "ascii" || lower == "utf-8" || lower == "utf8";
}

// Hands the lines of the pieces joined to `visit`, each without its LF (with its CR) and whether
// an LF ended it, until `visit` says false. A line across pieces is joined in a text of its own;
// one that grows beyond `longest` bytes is not, and makes the walk false.
template <class Visit>
bool WalkJoinedLines(const std::vector<CMimeSpan>& pieces, std::string_view source, size_t longest,
                     Visit visit)
{
    std::string carried;
    for (const CMimeSpan& piece : pieces)
    {
        std::string_view rest = piece.View(source);
        for (size_t lineFeed = rest.find('\n'); lineFeed != std::string_view::npos;
             lineFeed = rest.find('\n'))
        {
            const bool joined = !carried.empty();
            if (joined)
                carried.append(rest.substr(0, lineFeed));
            if (!visit(joined ? std::string_view(carried) : rest.substr(0, lineFeed), true))
                return false;
            carried.clear();
            rest.remove_prefix(lineFeed + 1);
        }
        carried.append(rest);
        if (carried.size() > longest)
            return false;
    }
    return visit(carried, false);
}

// Whether the pieces joined are text that SetBodyText writes as it stands: CR LF lines of at most
// 998 bytes, plain 7-bit (or with eightBit: without NUL), none a delimiter line of an enclosing
// multipart.
bool JoinStaysAsItIs(const std::vector<CMimeSpan>& pieces, std::string_view source,
                     const std::vector<std::string>& boundaries, bool eightBit)
{
    // A line with its CR may be one byte longer.
    return WalkJoinedLines(
        pieces, source, kMaxLine + 1,
        [&](std::string_view line, bool ended)
        {
            if (ended)
            {
                if (line.empty() || line.back() != '\r')
                    return false;
                line.remove_suffix(1);
            }
            if (line.size() > kMaxLine)
                return false;
            if (!(eightBit ? CMimeText::IsEightBitLine(line) : CMimeText::IsPlainSevenBitLine(line)))
                return false;
            if (!line.starts_with("--"))
                return true;
            for (const std::string& boundary : boundaries)
                if (line.substr(2).starts_with(boundary))
                    return false;
            return true;
        });
}

// Whether every line end of the spans joined is CR LF, a CR that ends one span and an LF that
// starts the next included.
bool SpansHaveOnlyCrLf(const std::vector<CMimeSpan>& spans, std::string_view source)
{
    bool afterCr = false;
    for (const CMimeSpan& span : spans)
    {
        std::string_view text = span.View(source);
        if (text.empty())
            continue;
        if (afterCr != (text.front() == '\n'))
            return false;
        if (afterCr)
            text.remove_prefix(1);
        afterCr = !text.empty() && text.back() == '\r';
        if (afterCr)
            text.remove_suffix(1);
        if (!CMimeText::HasOnlyCrLf(text))
            return false;
    }
    return !afterCr;
}

bool SpansAreAscii(const std::vector<CMimeSpan>& spans, std::string_view source)
{
    return std::all_of(spans.begin(), spans.end(),
                       [source](const CMimeSpan& span) { return IsAscii(span.View(source)); });
}

// How the texts of the pieces are written into a body that keeps its bytes.
enum class TextForm
{
    Ascii,           // only ASCII fits
    AsciiReferences, // HTML in ASCII: other characters as "&#N;", as SetBodyText writes them
    Utf8,
};

// The code point of a surrogate pair at `unit`, or of the unit itself; 0xFFFFFFFF for a lone
// surrogate, which no charset can write.
char32_t PointAt(std::u16string_view text, size_t unit, size_t& units)
{
    units = 1;
    const char16_t first = text[unit];
    if (first < 0xD800 || first > 0xDFFF)
        return first;
    if (first > 0xDBFF || unit + 1 == text.size() || text[unit + 1] < 0xDC00 || text[unit + 1] > 0xDFFF)
        return 0xFFFFFFFF;
    units = 2;
    return 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (text[unit + 1] - 0xDC00);
}

// A text of the pieces in the form; false when it has none.
bool FormText(std::u16string_view text, TextForm form, std::string& out)
{
    if (form == TextForm::Utf8)
    {
        for (size_t unit = 0, units = 1; unit < text.size(); unit += units)
            if (PointAt(text, unit, units) == 0xFFFFFFFF)
                return false;
        out = CMimeText::Utf16ToUtf8(text);
        return true;
    }
    out.reserve(text.size());
    for (size_t unit = 0, units = 1; unit < text.size(); unit += units)
    {
        const char32_t point = PointAt(text, unit, units);
        if (point < 0x80)
            out += static_cast<char>(point);
        else if (form == TextForm::Ascii || point == 0xFFFFFFFF)
            return false;
        else
            out += "&#" + std::to_string(static_cast<unsigned long>(point)) + ";";
    }
    return true;
}

// The pieces as spans of the source and texts in the form; false when a text has none.
bool SpansOf(const CBodyPiece* pieces, size_t count, size_t bodyOffset, TextForm form,
             std::vector<CMimeSpan>& spans, const std::shared_ptr<std::string>& replaced)
{
    spans.clear();
    spans.reserve(count);
    for (size_t index = 0; index < count; ++index)
    {
        const CBodyPiece& piece = pieces[index];
        if (piece.text == nullptr)
        {
            spans.push_back(replaced ? CMimeSpan::Shared(replaced, piece.offset, piece.length)
                                     : CMimeSpan::Source(bodyOffset + piece.offset, piece.length));
            continue;
        }
        std::string text;
        if (!FormText(std::u16string_view(piece.text, piece.length), form, text))
            return false;
        spans.push_back(CMimeSpan::Owned(std::move(text)));
    }
    return true;
}

bool RangesInside(const CBodyPiece* pieces, size_t count, size_t bodySize)
{
    for (size_t index = 0; index < count; ++index)
        if (pieces[index].text == nullptr &&
            (pieces[index].offset > bodySize || bodySize - pieces[index].offset < pieces[index].length))
            return false;
    return true;
}
// The pieces joined as UTF-8; false when a text holds a lone surrogate, which has no UTF-8. The
// texts are converted first, so that the whole is joined into room taken once.
bool JoinedUtf8(const CBodyPiece* pieces, size_t count, std::string_view body, std::string& joined)
{
    std::vector<std::string> texts(count);
    size_t size = 0;
    for (size_t index = 0; index < count; ++index)
    {
        const CBodyPiece& piece = pieces[index];
        if (piece.text != nullptr &&
            !FormText(std::u16string_view(piece.text, piece.length), TextForm::Utf8, texts[index]))
            return false;
        size += piece.text != nullptr ? texts[index].size() : piece.length;
    }
    joined.reserve(size);
    for (size_t index = 0; index < count; ++index)
        joined.append(pieces[index].text != nullptr
                          ? std::string_view(texts[index])
                          : body.substr(pieces[index].offset, pieces[index].length));
    return true;
}
} // namespace

bool CMimeDocument::StoreQuotedSpans(CMimePart& part, std::vector<CMimeSpan>& spans,
                                     const std::string& charset, const std::string& newCharset)
{
    if (!SpansHaveOnlyCrLf(spans, m_source))
        return false;
    SetTypeFields(part, charset, newCharset, "quoted-printable");
    part.SetBodyPieces(std::move(spans), true);
    return true;
}

bool CMimeDocument::LendBodyBytes(const CMimePart& part, std::string_view& bytes)
{
    if (part.BodyRewritten() || part.IsMultipart())
        return false;
    const auto found = std::find_if(m_lent.begin(), m_lent.end(),
                                    [&part](const CLentBody& lent) { return lent.part == &part; });
    if (found != m_lent.end())
    {
        // Room lent in the body's place holds the borrower's text, not the body's.
        bytes = found->quoted ? std::string_view(found->decoded) : part.BodyBytes(m_source);
        return !found->latin1 && !found->replaced;
    }
    const std::string encoding = part.TransferEncoding();
    const std::string charset = part.TypeParameter("charset");
    CLentBody lent{&part, false, {}, {}, false, nullptr};
    std::string_view body = part.BodyBytes(m_source);
    // Quoted-printable UTF-8 is lent decoded; the lines that stay go back as the source's bytes.
    if (encoding == "quoted-printable" && CMimeText::EqualsNoCase(charset, "utf-8"))
    {
        if (!CMimeText::DecodePlainQuotedPrintable(body, lent.decoded, lent.lineStarts))
            return false;
        lent.quoted = true;
        body = lent.decoded;
    }
    else if (!IsUntouchedByTransfer(encoding) || !ReadsUtf8As(charset))
        return false;
    if (!CMimeText::DecodesCleanly(body, "utf-8") || !CMimeText::HasOnlyCrLf(body))
        return false;
    m_lent.push_back(std::move(lent));
    bytes = m_lent.back().quoted ? std::string_view(m_lent.back().decoded) : body;
    return true;
}

bool CMimeDocument::ReserveLentBody(const CMimePart& part, size_t size, size_t added, char*& data)
{
    const auto found = std::find_if(m_lent.begin(), m_lent.end(),
                                    [&part](const CLentBody& lent) { return lent.part == &part; });
    if (found == m_lent.end() || found->quoted || found->latin1 || part.BodyRewritten())
        return false;
    // A body that is less than half of the message (beside large attachments) saves less by it
    // than its room would hold in spare for the rest.
    const size_t body = part.BodyBytes(m_source).size();
    const size_t rest = m_source.size() - std::min(m_source.size(), body);
    if (size < kWrittenAroundFrom || rest > size)
    {
        found->replaced = std::make_shared<std::string>(size, '\0');
        data = found->replaced->data();
        return true;
    }
    // The message is written around the filled body where the room has space for it: for the
    // message as it stands now (the other body placed into already), the filled body in place of
    // this one, and what the borrower and the fields still add.
    CMimeOutput counted;
    m_root->Serialise(counted, m_source);
    const size_t around = counted.Size() - std::min(counted.Size(), body);
    auto room = std::make_shared<std::string>();
    room->reserve(size + around + added + kRoomForFields);
    room->resize(size);
    found->replaced = room;
    m_room = std::move(room);
    data = found->replaced->data();
    return true;
}

bool CMimeDocument::LendLatin1Bytes(const CMimePart& part, std::string_view& bytes)
{
    if (part.BodyRewritten() || part.IsMultipart())
        return false;
    const auto found = std::find_if(m_lent.begin(), m_lent.end(),
                                    [&part](const CLentBody& lent) { return lent.part == &part; });
    const std::string_view body = part.BodyBytes(m_source);
    if (found != m_lent.end())
    {
        bytes = body;
        return found->latin1;
    }
    if (!IsUntouchedByTransfer(part.TransferEncoding()) ||
        !CMimeText::IsLatin1(part.TypeParameter("charset")) || !CMimeText::HasOnlyCrLf(body))
        return false;
    m_lent.push_back(CLentBody{&part, false, {}, {}, true, nullptr});
    bytes = body;
    return true;
}

namespace
{
// A text of the pieces in ISO-8859-1; HTML writes other characters as "&#N;", as SetBodyText
// does. False for a character that has no such form.
bool Latin1Text(std::u16string_view text, bool html, std::string& out)
{
    out.reserve(text.size());
    for (size_t unit = 0, units = 1; unit < text.size(); unit += units)
    {
        const char32_t point = PointAt(text, unit, units);
        if (point < 0x100)
            out += static_cast<char>(point);
        else if (!html || point == 0xFFFFFFFF)
            return false;
        else
            out += "&#" + std::to_string(static_cast<unsigned long>(point)) + ";";
    }
    return true;
}

// The pieces of a body lent as ISO-8859-1 joined as UTF-8, in room taken once; false when a text
// holds a lone surrogate.
bool JoinedLatin1AsUtf8(const CBodyPiece* pieces, size_t count, std::string_view body, std::string& joined)
{
    std::vector<std::string> texts(count);
    size_t size = 0;
    for (size_t index = 0; index < count; ++index)
    {
        const CBodyPiece& piece = pieces[index];
        if (piece.text != nullptr)
        {
            if (!FormText(std::u16string_view(piece.text, piece.length), TextForm::Utf8, texts[index]))
                return false;
            size += texts[index].size();
            continue;
        }
        const std::string_view range = body.substr(piece.offset, piece.length);
        size +=
            range.size() +
            static_cast<size_t>(std::count_if(range.begin(), range.end(),
                                              [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    }
    joined.reserve(size);
    for (size_t index = 0; index < count; ++index)
    {
        if (pieces[index].text != nullptr)
        {
            joined += texts[index];
            continue;
        }
        for (const char c : body.substr(pieces[index].offset, pieces[index].length))
        {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80)
                joined += c;
            else
            {
                joined += static_cast<char>(0xC0 | (byte >> 6));
                joined += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
    }
    return true;
}

std::string JoinedSpans(const std::vector<CMimeSpan>& spans, std::string_view source)
{
    size_t size = 0;
    for (const CMimeSpan& span : spans)
        size += span.View(source).size();
    std::string joined;
    joined.reserve(size);
    for (const CMimeSpan& span : spans)
        joined += span.View(source);
    return joined;
}
} // namespace

// The pieces of a body lent as ISO-8859-1 stay in its charset where the texts fit it, as
// ranges of the source where the joined lines still suit a 7bit or 8bit body; plain text with a
// character beyond it becomes UTF-8, as SetBodyText writes it. False for what only SetBodyText
// can write (a lone surrogate).
bool CMimeDocument::StoreLatin1Pieces(CMimePart& part, const CBodyPiece* pieces, size_t count, bool html)
{
    const std::string_view body = part.BodyBytes(m_source);
    const std::string charset = CMimeText::Lower(part.TypeParameter("charset"));
    std::vector<CMimeSpan> spans;
    spans.reserve(count);
    for (size_t index = 0; index < count; ++index)
    {
        const CBodyPiece& piece = pieces[index];
        if (piece.text == nullptr)
        {
            spans.push_back(CMimeSpan::Source(part.m_body.offset + piece.offset, piece.length));
            continue;
        }
        std::string text;
        if (!Latin1Text(std::u16string_view(piece.text, piece.length), html, text))
        {
            std::string utf8;
            if (html || !JoinedLatin1AsUtf8(pieces, count, body, utf8))
                return false;
            if (!CMimeText::HasOnlyCrLf(utf8))
                utf8 = CMimeText::ToCrLf(utf8);
            StoreBodyBytes(part, std::move(utf8), charset, "utf-8");
            return true;
        }
        spans.push_back(CMimeSpan::Owned(std::move(text)));
    }
    const std::vector<std::string> boundaries = part.EnclosingBoundaries();
    for (const bool eightBit : {false, true})
        if ((!eightBit || MayGoAsEightBit(part.TransferEncoding())) &&
            JoinStaysAsItIs(spans, m_source, boundaries, eightBit))
        {
            SetTypeFields(part, charset, charset, eightBit ? "8bit" : "7bit");
            part.SetBodyPieces(std::move(spans));
            return true;
        }
    if (StoreQuotedSpans(part, spans, charset, charset))
        return true;
    std::string joined = JoinedSpans(spans, m_source);
    if (!CMimeText::HasOnlyCrLf(joined))
        joined = CMimeText::ToCrLf(joined);
    StoreBodyBytes(part, std::move(joined), charset, charset);
    return true;
}

// The pieces of a quoted-printable body lent decoded, written back as quoted-printable: the whole
// lines of a range that the body's source holds go out as the source's bytes, everything between
// them (texts and parts of lines) encoded anew. Each encoded stretch starts a line; one that
// does not end its last line ends it with a soft line break, so no line grows beyond its limit.
bool CMimeDocument::StoreQuotedPieces(CMimePart& part, const CLentBody& lent, const CBodyPiece* pieces,
                                      size_t count)
{
    const std::vector<std::pair<size_t, size_t>>& starts = lent.lineStarts;
    std::vector<CMimeSpan> spans;
    std::string pending;
    const auto encodePending = [&](bool beforeSource)
    {
        if (pending.empty())
            return;
        std::string encoded = CMimeText::TransferEncode(pending, "quoted-printable");
        if (beforeSource && !pending.ends_with("\r\n"))
            encoded += "=\r\n";
        spans.push_back(CMimeSpan::Owned(std::move(encoded)));
        pending.clear();
    };
    for (size_t index = 0; index < count; ++index)
    {
        const CBodyPiece& piece = pieces[index];
        if (piece.text != nullptr)
        {
            std::string text;
            if (!FormText(std::u16string_view(piece.text, piece.length), TextForm::Utf8, text))
                return false;
            pending += text;
            continue;
        }
        const size_t end = piece.offset + piece.length;
        // The first line start at or after the range's start, the last one at or before its end.
        const auto first =
            std::lower_bound(starts.begin(), starts.end(), std::make_pair(piece.offset, size_t{0}));
        auto last = std::upper_bound(starts.begin(), starts.end(), std::make_pair(end, SIZE_MAX));
        if (first == starts.end() || last == starts.begin() || (--last)->first <= first->first)
        {
            pending.append(std::string_view(lent.decoded).substr(piece.offset, piece.length));
            continue;
        }
        pending.append(std::string_view(lent.decoded).substr(piece.offset, first->first - piece.offset));
        encodePending(true);
        spans.push_back(CMimeSpan::Source(part.m_body.offset + first->second, last->second - first->second));
        pending.append(std::string_view(lent.decoded).substr(last->first, end - last->first));
    }
    encodePending(false);
    part.SetBodyPieces(std::move(spans));
    return true;
}

// The pieces joined as the UTF-8 they are, where SetBodyText would write the same bytes: the
// charset UTF-8, or ASCII with text that fits it or that is plain text (it then becomes UTF-8).
bool CMimeDocument::StoreJoinedUtf8(CMimePart& part, const CBodyPiece* pieces, size_t count,
                                    std::string_view body, bool html)
{
    const std::string oldCharset = CMimeText::Lower(part.TypeParameter("charset"));
    const std::string charset = oldCharset.empty() ? "us-ascii" : oldCharset;
    std::string joined;
    if (!CMimeText::IsKnownCharset(charset) || !JoinedUtf8(pieces, count, body, joined))
        return false;
    if (!CMimeText::HasOnlyCrLf(joined))
        joined = CMimeText::ToCrLf(joined);
    const bool utf8 = charset == "utf-8" || charset == "utf8";
    const bool fits = utf8 || IsAscii(joined);
    if (!fits && html)
        return false;
    StoreBodyBytes(part, std::move(joined), charset, fits ? charset : "utf-8");
    return true;
}

// The pieces go out in place, as ranges of the source and texts of their own, where SetBodyText
// would write the same bytes: plain 7-bit text in a charset that holds ASCII as it is (HTML with
// its other characters as references where that charset is ASCII), or UTF-8 text in an 8bit body
// that still fits 8bit.
bool CMimeDocument::StoreSpans(CMimePart& part, const CBodyPiece* pieces, size_t count, bool html,
                               const std::shared_ptr<std::string>& replaced)
{
    const std::string encoding = part.TransferEncoding();
    const std::string oldCharset = CMimeText::Lower(part.TypeParameter("charset"));
    const std::string charset = oldCharset.empty() ? "us-ascii" : oldCharset;
    if (!CMimeText::IsKnownCharset(charset))
        return false;
    const std::vector<std::string> boundaries = part.EnclosingBoundaries();
    const bool ascii = charset == "us-ascii" || charset == "ascii";
    std::vector<CMimeSpan> spans;
    if (SpansOf(pieces, count, part.m_body.offset,
                html && ascii ? TextForm::AsciiReferences : TextForm::Ascii, spans, replaced) &&
        JoinStaysAsItIs(spans, m_source, boundaries, false))
    {
        SetTypeFields(part, charset, charset, "7bit");
        part.SetBodyPieces(std::move(spans));
        return true;
    }
    // Plain text in ASCII becomes UTF-8, as SetBodyText makes it; HTML keeps its references.
    const bool utf8 = charset == "utf-8" || charset == "utf8";
    const bool becomesUtf8 = ascii && !html;
    if (!(utf8 || becomesUtf8) ||
        !SpansOf(pieces, count, part.m_body.offset, TextForm::Utf8, spans, replaced))
        return false;
    const std::string newCharset = utf8 || SpansAreAscii(spans, m_source) ? charset : "utf-8";
    if (MayGoAsEightBit(encoding) && JoinStaysAsItIs(spans, m_source, boundaries, true))
    {
        SetTypeFields(part, charset, newCharset, "8bit");
        part.SetBodyPieces(std::move(spans));
        return true;
    }
    return StoreQuotedSpans(part, spans, charset, newCharset);
}

bool CMimeDocument::SetBodyPieces(CMimePart& part, const CBodyPiece* pieces, size_t count, bool html)
{
    // What was lent is still the source's bytes: nothing but this call writes a lent body anew.
    const auto found = std::find_if(m_lent.begin(), m_lent.end(),
                                    [&part](const CLentBody& lent) { return lent.part == &part; });
    if (found == m_lent.end() || part.BodyRewritten())
        return false;
    // The lent body leaves the list only when this call is done with it.
    const CLentBody lent = std::move(*found);
    m_lent.erase(found);
    const std::string_view body = lent.replaced ? std::string_view(*lent.replaced)
                                  : lent.quoted ? std::string_view(lent.decoded)
                                                : part.BodyBytes(m_source);
    if (!RangesInside(pieces, count, body.size()))
    {
        m_lent.push_back(std::move(lent));
        return false;
    }
    if (lent.latin1   ? StoreLatin1Pieces(part, pieces, count, html)
        : lent.quoted ? StoreQuotedPieces(part, lent, pieces, count)
                      : StoreSpans(part, pieces, count, html, lent.replaced))
        return true;
    if (!lent.latin1 && StoreJoinedUtf8(part, pieces, count, body, html))
        return true;
    // Anything else is written as the text of the pieces.
    std::u16string text;
    for (size_t index = 0; index < count; ++index)
    {
        const CBodyPiece& piece = pieces[index];
        if (piece.text != nullptr)
            text.append(piece.text, piece.length);
        else if (lent.latin1)
            for (const char c : body.substr(piece.offset, piece.length))
                text.push_back(static_cast<unsigned char>(c));
        else
            text += CMimeText::Utf8ToUtf16(body.substr(piece.offset, piece.length));
    }
    SetBodyText(part, text, html);
    return true;
}

CMimePart& CMimeDocument::AddTextBody(std::u16string_view text)
{
    auto created = std::make_unique<CMimePart>();
    created->SetHeader("Content-Type", "text/plain; charset=us-ascii");
    created->SetHeader("Content-Disposition", "inline");
    CMimePart& part = *created;
    SetBodyText(part, text, false);

    // Beside the HTML in a multipart/mixed, both inline: as an alternative, the text would hide
    // the HTML from readers who prefer text.
    CMimePart* html = FindBody("html");
    CMimePart* mixed = m_root->IsMultipart() && m_root->MediaSubtype() == "mixed" ? m_root.get() : nullptr;
    // The new part goes after the content, never in front of what the reader shows first.
    if (mixed == nullptr)
    {
        WrapRoot("mixed", "").InsertChild(1, std::move(created));
        return part;
    }
    size_t index = mixed->Children().size();
    if (html != nullptr)
    {
        const CMimePart* branch = html;
        while (branch->Parent() != mixed)
            branch = branch->Parent();
        index = mixed->IndexOf(branch) + 1;
    }
    mixed->InsertChild(index, std::move(created));
    return part;
}

std::unique_ptr<CMimePart>
CMimeDocument::NewBase64Part(const std::vector<std::pair<std::string, std::string>>& fields,
                             std::string_view content) const
{
    auto part = std::make_unique<CMimePart>();
    for (const auto& [name, value] : fields)
        part->SetHeader(name, value);
    part->SetHeader("Content-Transfer-Encoding", "base64");
    part->SetBody(CMimeText::TransferEncode(content, "base64"));
    return part;
}

CMimePart& CMimeDocument::AddAttachment(std::unique_ptr<CMimePart> part)
{
    CMimePart& added = *part;
    if (m_root->IsMultipart() && m_root->MediaSubtype() == "mixed")
        m_root->InsertChild(m_root->Children().size(), std::move(part));
    else
        WrapRoot("mixed", "").InsertChild(1, std::move(part));
    return added;
}

CMimePart* CMimeDocument::AddRelated(std::unique_ptr<CMimePart> part)
{
    CMimePart* html = FindBody("html");
    if (html == nullptr)
        return nullptr;
    CMimePart& added = *part;
    CMimePart* parent = html->Parent();
    if (parent != nullptr && parent->MediaSubtype() == "related" && RelatedRoot(*parent) == html)
        parent->InsertChild(parent->Children().size(), std::move(part));
    else if (parent == nullptr)
        WrapRoot("related", "type=\"text/html\"").InsertChild(1, std::move(part));
    else
        WrapChild(*html, "related", "type=\"text/html\"").InsertChild(1, std::move(part));
    return &added;
}

CMimePart& CMimeDocument::WrapRoot(std::string_view subtype, std::string_view extraParameters)
{
    std::unique_ptr<CMimePart> old = std::move(m_root);
    auto wrapper = std::make_unique<CMimePart>();
    std::vector<CMimeHeader> content = old->TakeContentHeaders();
    wrapper->m_headers = std::move(old->m_headers);
    wrapper->m_hasTerminator = old->m_hasTerminator;
    wrapper->m_terminator = old->m_terminator;
    old->m_headers.clear();
    old->m_hasTerminator = false;
    old->AddRawHeaders(std::move(content));

    const std::string boundary = NewBoundary();
    if (!wrapper->HasHeader("MIME-Version"))
        wrapper->SetHeader("MIME-Version", "1.0");
    wrapper->SetHeader("Content-Type", MultipartType(subtype, extraParameters, boundary));
    wrapper->BecomeMultipart(boundary);
    wrapper->InsertChild(0, std::move(old));
    m_root = std::move(wrapper);
    return *m_root;
}

CMimePart& CMimeDocument::WrapChild(CMimePart& part, std::string_view subtype,
                                    std::string_view extraParameters)
{
    auto wrapper = std::make_unique<CMimePart>();
    const std::string boundary = NewBoundary();
    wrapper->SetHeader("Content-Type", MultipartType(subtype, extraParameters, boundary));
    wrapper->BecomeMultipart(boundary);
    CMimePart& result = *wrapper;
    std::unique_ptr<CMimePart> old = part.Parent()->ReplaceChild(&part, std::move(wrapper));
    result.InsertChild(0, std::move(old));
    return result;
}

std::string CMimeDocument::NewBoundary() const
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    while (true)
    {
        char text[64];
        std::snprintf(text, sizeof text, "----=_VYRPart_%016llX%08llX",
                      static_cast<unsigned long long>(random()),
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFull));
        // A boundary must not occur in the content it encloses.
        if (m_source.find(text) == std::string_view::npos)
            return text;
    }
}

std::string CMimeDocument::MultipartType(std::string_view subtype, std::string_view extraParameters,
                                         const std::string& boundary) const
{
    std::string value = "multipart/" + std::string(subtype);
    if (!extraParameters.empty())
        value += "; " + std::string(extraParameters);
    return value + "; boundary=\"" + boundary + "\"";
}
