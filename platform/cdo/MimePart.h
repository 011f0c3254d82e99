#pragma once
// One entity of a MIME message: its header fields and its body, which is either content of its
// own (a leaf) or a list of child entities (a multipart). An entity that no call has changed is
// written back as the very bytes it was read from; a changed one is written anew from its fields,
// body and children, and every unchanged piece inside it still keeps its bytes.

#include "platform/cdo/MimeOutput.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A piece of text: a range of the message's source bytes or of a shared text, or text of its own
// (written by a call).
struct CMimeSpan
{
    size_t offset = 0;
    size_t length = 0;
    std::string text;
    bool owned = false;
    // A range of a text that several spans share, rather than of the source.
    std::shared_ptr<const std::string> shared;

    static CMimeSpan Source(size_t offset, size_t length) { return {offset, length, {}, false, nullptr}; }
    static CMimeSpan Owned(std::string text) { return {0, 0, std::move(text), true, nullptr}; }
    static CMimeSpan Shared(std::shared_ptr<const std::string> text, size_t offset, size_t length)
    {
        return {offset, length, {}, false, std::move(text)};
    }
    std::string_view View(std::string_view source) const
    {
        if (owned)
            return text;
        return (shared ? std::string_view(*shared) : source).substr(offset, length);
    }
};

// One header field: its name and the whole field, line ends included, as it stands.
struct CMimeHeader
{
    std::string name;
    std::string raw;
};

class CMimePart
{
public:
    CMimePart() = default;
    CMimePart(const CMimePart&) = delete;
    CMimePart& operator=(const CMimePart&) = delete;

    // Header fields.
    const std::vector<CMimeHeader>& Headers() const { return m_headers; }
    bool HasHeader(std::string_view name) const;
    // The first field's value without its folding, as it stands (encoded words kept); empty when
    // the field is missing.
    std::string RawValue(std::string_view name) const;
    // Replaces the first field of that name (the others of that name go) or adds it at the end.
    // value is the encoded value; it is folded here.
    void SetHeader(std::string_view name, std::string_view value);
    void RemoveHeader(std::string_view name);
    // Moves the fields whose names start with "Content-" out of this entity.
    std::vector<CMimeHeader> TakeContentHeaders();
    void AddRawHeaders(std::vector<CMimeHeader> headers);

    // Media type, lower case ("text", "plain"); the defaults of RFC 2045 when it is missing, and
    // text/plain when it is no "type/subtype" (RFC 2045, 5.2), unless the part plainly holds data
    // (a file name, an attachment, binary content): application/octet-stream then.
    const std::string& MediaType() const { return m_mediaType; }
    const std::string& MediaSubtype() const { return m_mediaSubtype; }
    bool IsType(std::string_view type, std::string_view subtype) const;
    bool HasValidContentType() const { return !m_invalidType; }
    // A parameter of Content-Type, decoded (UTF-8); empty when missing or when the field is
    // invalid.
    std::string TypeParameter(std::string_view name) const;
    // "attachment", "inline" or empty (lower case).
    std::string Disposition() const;
    // The file name (Content-Disposition filename, else Content-Type name), decoded, UTF-8.
    std::string FileName() const;
    std::string TransferEncoding() const;

    // Body. A multipart entity has children; every other entity (including a multipart whose
    // boundary was never found) is a leaf.
    bool IsMultipart() const { return m_multipart; }
    const std::vector<std::unique_ptr<CMimePart>>& Children() const { return m_children; }
    CMimePart* Parent() const { return m_parent; }
    const std::string& Boundary() const { return m_boundary; }
    // The body as it is to be written; a body written as pieces is joined here, once.
    std::string_view BodyBytes(std::string_view source) const;
    void SetBody(std::string encodedBody);
    // A body written anew from ranges of the source and texts of its own, which are joined only
    // where the body is read; quoted: they are the text of a quoted-printable body, encoded as
    // they are written.
    void SetBodyPieces(std::vector<CMimeSpan> pieces, bool quoted = false);
    // The pieces a body written anew is held as until it is read; empty once joined.
    const std::vector<CMimeSpan>& BodyPieceSpans() const { return m_bodyPieces; }
    // Whether those pieces are the text of a quoted-printable body.
    bool QuotesBodyPieces() const { return m_quotePieces; }
    // Whether the body is text a call wrote rather than the source's bytes.
    bool BodyRewritten() const { return m_body.owned; }
    // The boundaries of the multiparts around this entity, innermost first.
    std::vector<std::string> EnclosingBoundaries() const;
    // Inserts a child at index (0..count); the delimiter line before it is written anew.
    void InsertChild(size_t index, std::unique_ptr<CMimePart> child);
    // Puts replacement into the place of child (same delimiters around it) and hands child back.
    std::unique_ptr<CMimePart> ReplaceChild(CMimePart* child, std::unique_ptr<CMimePart> replacement);
    size_t IndexOf(const CMimePart* child) const;

    // Makes this new entity an empty multipart with that boundary (its Content-Type is the
    // caller's).
    void BecomeMultipart(std::string boundary);

    // Marks this entity and every entity above it as changed.
    void MarkChanged();
    bool Changed() const { return m_changed; }

    // Appends the entity as it is to be written.
    void Serialise(CMimeOutput& out, std::string_view source) const;

    // Re-reads the media type, its parameters and the disposition after their fields changed.
    void RefreshContentType();
    // Looks at the start of the content of a leaf: binary content makes a part with an invalid
    // media type data rather than text.
    void NoteBinaryContent(std::string_view body);

private:
    friend class CMimeParser;
    friend class CMimeDocument;

    void EnsureLastHeaderEnds();
    void RefreshDisposition();
    // Whether a field is one whose parse the entity keeps.
    static bool IsParsedField(std::string_view name);

    CMimePart* m_parent = nullptr;
    std::vector<CMimeHeader> m_headers;
    // The empty line that ends the header fields; a changed entity that has none gets one.
    bool m_hasTerminator = false;
    CMimeSpan m_terminator;

    // The entity's bytes in the source, when it came from there.
    bool m_fromSource = false;
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_changed = false;

    // Joining the pieces when the body is read changes how the body is held, not what it is.
    mutable CMimeSpan m_body;
    mutable std::vector<CMimeSpan> m_bodyPieces;
    mutable bool m_quotePieces = false;
    void WriteBodyPieces(CMimeOutput& out, std::string_view source) const;

    bool m_multipart = false;
    // False when the source lacked the closing delimiter; one is written when the entity is
    // written anew.
    bool m_closed = true;
    std::string m_boundary;
    std::vector<std::unique_ptr<CMimePart>> m_children;
    // Text between children: gaps[0] before the first child (preamble and first delimiter),
    // gaps[i] between child i-1 and child i, the last one after the last child (closing
    // delimiter and epilogue).
    std::vector<CMimeSpan> m_gaps;

    bool m_invalidType = false;
    bool m_binaryContent = false;
    std::string m_mediaType = "text";
    std::string m_mediaSubtype = "plain";
    // The fields as they were parsed once: the Content-Type value unfolded and the parameters
    // GMime read from it (names as written), the disposition (lower case) and its file name.
    std::string m_typeValue;
    std::vector<std::pair<std::string, std::string>> m_typeParameters;
    std::string m_disposition;
    std::string m_dispositionFileName;
    bool m_defaultIsMessage = false;
};
