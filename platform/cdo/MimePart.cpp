/*
 * Keeps one entity's header fields, content type and body, edits them, and writes the entity back.
 * Fields are raw text with their names; each edit marks the entity and every ancestor changed, and
 * edits to Content-Type or Content-Disposition refresh the cached type, parameters and
 * disposition, which GMime parses. A body is a span of the source, an owned replacement, or pieces
 * joined (quoted-printable encoded if asked) only when read or written. Serialise copies an
 * unchanged parsed entity's source range whole; otherwise it writes fields, terminator and body,
 * or gaps and children, adding line breaks where a rewritten part needs them. A multipart keeps
 * one gap more than its children: gap k before child k and a last one after them.
 */
#include "platform/cdo/MimePart.h"

#include "platform/cdo/MimeText.h"

#include <gmime/gmime.h>

#include <algorithm>

namespace
{
// Field names match regardless of case.
bool NameIs(const CMimeHeader& header, std::string_view name)
{
    return CMimeText::EqualsNoCase(header.name, name);
}

// The value part of a whole field: what follows the first colon.
std::string_view ValueOf(const CMimeHeader& header)
{
    const std::string_view raw = header.raw;
    const size_t colon = raw.find(':');
    // A nameless field kept for a stray continuation has no colon and gives an empty value.
    return colon == std::string_view::npos ? std::string_view() : raw.substr(colon + 1);
}

std::string Trim(std::string text)
{
    // Example: " text/plain \t" gives "text/plain"; all-blank text gives an empty string.
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

template <class T> struct GObjectDeleter
{
    void operator()(T* object) const
    {
        if (object != nullptr)
            g_object_unref(object);
    }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;
} // namespace

bool CMimePart::HasHeader(std::string_view name) const
{
    return std::any_of(m_headers.begin(), m_headers.end(),
                       [&](const CMimeHeader& h) { return NameIs(h, name); });
}

std::string CMimePart::RawValue(std::string_view name) const
{
    // Only the first field of that name is read; later duplicates are ignored.
    for (const CMimeHeader& header : m_headers)
        if (NameIs(header, name))
            return Trim(CMimeText::Unfold(ValueOf(header)));
    return {};
}

void CMimePart::EnsureLastHeaderEnds()
{
    // A last field without a line end, as at the end of a source, would otherwise run into the
    // field added after it.
    if (!m_headers.empty() && (m_headers.back().raw.empty() || m_headers.back().raw.back() != '\n'))
        m_headers.back().raw += "\r\n";
}

void CMimePart::SetHeader(std::string_view name, std::string_view value)
{
    std::string field = CMimeText::FormatHeader(name, value);
    bool replaced = false;
    // The first field of the name is replaced where it stands, keeping the field order, and any
    // later duplicates are erased.
    for (auto it = m_headers.begin(); it != m_headers.end();)
    {
        if (!NameIs(*it, name))
        {
            ++it;
            continue;
        }
        if (!replaced)
        {
            it->raw = field;
            replaced = true;
            ++it;
        }
        else
            it = m_headers.erase(it);
    }
    // With no such field the new one goes last, after the previous last field gets its line end.
    if (!replaced)
    {
        EnsureLastHeaderEnds();
        m_headers.push_back({std::string(name), std::move(field)});
    }
    MarkChanged();
    // Only these two fields feed the cached type and disposition.
    if (IsParsedField(name))
        RefreshContentType();
}

void CMimePart::RemoveHeader(std::string_view name)
{
    const auto removed = std::remove_if(m_headers.begin(), m_headers.end(),
                                        [&](const CMimeHeader& h) { return NameIs(h, name); });
    // Nothing removed means nothing changed, so the part keeps its source bytes.
    if (removed == m_headers.end())
        return;
    m_headers.erase(removed, m_headers.end());
    MarkChanged();
    if (IsParsedField(name))
        RefreshContentType();
}

std::vector<CMimeHeader> CMimePart::TakeContentHeaders()
{
    std::vector<CMimeHeader> taken;
    std::vector<CMimeHeader> kept;
    for (CMimeHeader& header : m_headers)
    {
        // Every field whose name begins with "content-", in any case, is moved out; the others
        // keep their order.
        if (header.name.size() >= 8 &&
            CMimeText::EqualsNoCase(std::string_view(header.name).substr(0, 8), "content-"))
            taken.push_back(std::move(header));
        else
            kept.push_back(std::move(header));
    }
    m_headers = std::move(kept);
    MarkChanged();
    // Without its Content-Type the entity falls back to its default type.
    RefreshContentType();
    return taken;
}

void CMimePart::AddRawHeaders(std::vector<CMimeHeader> headers)
{
    for (CMimeHeader& header : headers)
    {
        // Each field before the next one needs a line end, and so does the last one added.
        EnsureLastHeaderEnds();
        m_headers.push_back(std::move(header));
    }
    EnsureLastHeaderEnds();
    MarkChanged();
    RefreshContentType();
}

bool CMimePart::IsType(std::string_view type, std::string_view subtype) const
{
    // The cached type and subtype are lower case, so the arguments must be too.
    return m_mediaType == type && m_mediaSubtype == subtype;
}

std::string CMimePart::TypeParameter(std::string_view name) const
{
    // An invalid type has no parameters.
    if (m_typeValue.empty() || m_invalidType)
        return {};
    for (const auto& [key, value] : m_typeParameters)
        if (CMimeText::EqualsNoCase(key, name))
            return value;
    // A malformed parameter makes GMime drop the ones after it; the charset that this layer
    // writes in the text must be read back all the same.
    return CMimeText::ParameterText(m_typeValue, name);
}

std::string CMimePart::Disposition() const
{
    return m_disposition;
}

std::string CMimePart::FileName() const
{
    std::string name = m_dispositionFileName;
    // The disposition's filename wins; the type's name parameter is used only when it is empty.
    if (name.empty())
        name = TypeParameter("name");
    // Some mailers quote encoded words, which the parameter parser leaves alone.
    if (name.find("=?") != std::string::npos)
        name = CMimeText::DecodeHeaderText(name);
    return name;
}

std::string CMimePart::TransferEncoding() const
{
    // Lower case, and empty when the field is absent.
    return CMimeText::Lower(RawValue("Content-Transfer-Encoding"));
}

std::string_view CMimePart::BodyBytes(std::string_view source) const
{
    // Pieces are joined once: a counting pass sizes the buffer exactly, a second pass writes it,
    // and the result becomes the owned body, so later reads and writes see plain bytes.
    if (!m_bodyPieces.empty())
    {
        CMimeOutput counted;
        WriteBodyPieces(counted, source);
        std::string joined;
        joined.reserve(counted.Size());
        CMimeOutput written(joined);
        WriteBodyPieces(written, source);
        m_body = CMimeSpan::Owned(std::move(joined));
        m_bodyPieces.clear();
        m_quotePieces = false;
    }
    return m_body.View(source);
}

void CMimePart::WriteBodyPieces(CMimeOutput& out, std::string_view source) const
{
    // Without quoting the pieces are written as they are; with it all of them go to the encoder
    // together in one call.
    if (!m_quotePieces)
    {
        for (const CMimeSpan& piece : m_bodyPieces)
            out.Append(piece.View(source));
        return;
    }
    std::vector<std::string_view> texts;
    texts.reserve(m_bodyPieces.size());
    for (const CMimeSpan& piece : m_bodyPieces)
        texts.push_back(piece.View(source));
    CMimeText::EncodeQuotedPrintableTexts(texts, out);
}

void CMimePart::SetBody(std::string encodedBody)
{
    m_bodyPieces.clear();
    m_quotePieces = false;
    m_body = CMimeSpan::Owned(std::move(encodedBody));
    MarkChanged();
}

void CMimePart::SetBodyPieces(std::vector<CMimeSpan> pieces, bool quoted)
{
    m_bodyPieces = std::move(pieces);
    m_quotePieces = quoted;
    // The body becomes an empty owned span, so Serialise writes only the pieces.
    m_body = CMimeSpan::Owned({});
    MarkChanged();
}

std::vector<std::string> CMimePart::EnclosingBoundaries() const
{
    std::vector<std::string> boundaries;
    // Nearest enclosing multipart first, up to the root.
    for (const CMimePart* part = m_parent; part != nullptr; part = part->m_parent)
        boundaries.push_back(part->m_boundary);
    return boundaries;
}

void CMimePart::InsertChild(size_t index, std::unique_ptr<CMimePart> child)
{
    // An index past the end appends.
    index = std::min(index, m_children.size());
    child->m_parent = this;
    const std::string delimiter = "\r\n--" + m_boundary + "\r\n";
    // gaps[k] stands before child k. The new child keeps the delimiter of the place it takes, and
    // a new delimiter goes between it and its neighbour. A new multipart has both of its gaps and
    // no child yet.
    const bool firstOfNew = m_children.empty() && m_gaps.size() == 2;
    if (!firstOfNew)
        m_gaps.insert(m_gaps.begin() + static_cast<std::ptrdiff_t>(index == 0 ? 1 : index),
                      CMimeSpan::Owned(delimiter));
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    MarkChanged();
}

std::unique_ptr<CMimePart> CMimePart::ReplaceChild(CMimePart* child, std::unique_ptr<CMimePart> replacement)
{
    const size_t index = IndexOf(child);
    // Not a child: nothing changes.
    if (index >= m_children.size())
        return nullptr;
    replacement->m_parent = this;
    std::unique_ptr<CMimePart> old = std::move(m_children[index]);
    m_children[index] = std::move(replacement);
    // The old child is handed back detached; the gaps around it are kept for the replacement.
    old->m_parent = nullptr;
    MarkChanged();
    return old;
}

size_t CMimePart::IndexOf(const CMimePart* child) const
{
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i].get() == child)
            return i;
    // The child count means not found.
    return m_children.size();
}

void CMimePart::BecomeMultipart(std::string boundary)
{
    m_multipart = true;
    m_closed = true;
    m_boundary = std::move(boundary);
    // Existing children are dropped; m_closed is true because the closing delimiter is held in the
    // second gap.
    m_children.clear();
    // An empty multipart: the first delimiter, then (after the children) the closing one.
    m_gaps = {CMimeSpan::Owned("--" + m_boundary + "\r\n"),
              CMimeSpan::Owned("\r\n--" + m_boundary + "--\r\n")};
    MarkChanged();
}

void CMimePart::MarkChanged()
{
    // Ancestors must be marked too, or Serialise would copy their old source range whole and skip
    // the change.
    for (CMimePart* part = this; part != nullptr; part = part->m_parent)
        part->m_changed = true;
}

void CMimePart::Serialise(CMimeOutput& out, std::string_view source) const
{
    // An unchanged parsed entity is written as its source bytes, exactly as it came.
    if (m_fromSource && !m_changed)
    {
        out.Append(source.substr(m_begin, m_end - m_begin));
        return;
    }
    for (const CMimeHeader& header : m_headers)
        out.Append(header.raw);
    // A last field without a line end gets one before the terminator.
    if (!m_headers.empty() && out.Last() != '\n')
        out.Append("\r\n");
    if (m_hasTerminator)
        out.Append(m_terminator.View(source));
    else
        out.Append("\r\n");
    if (!m_multipart)
    {
        // Only one of these is non-empty: a body set as pieces leaves m_body empty, and any other
        // body clears the pieces.
        out.Append(m_body.View(source));
        WriteBodyPieces(out, source);
        return;
    }
    for (size_t i = 0; i <= m_children.size(); ++i)
    {
        const std::string_view gap = m_gaps[i].View(source);
        // A delimiter that shared its line break with an empty part before it needs one of its
        // own once that part has content: a body written anew keeps its last line break as text.
        if (i > 0 && !gap.empty() && gap.front() == '-' && !out.Empty() &&
            (out.Last() != '\n' || m_children[i - 1]->BodyRewritten()))
            out.Append("\r\n");
        out.Append(gap);
        if (i == m_children.size())
            continue;
        // A delimiter line at the very end of the source has no line break of its own; a part
        // written anew after it needs one.
        const CMimePart& child = *m_children[i];
        if (!gap.empty() && gap.back() != '\n' && (child.m_changed || !child.m_fromSource))
            out.Append("\r\n");
        child.Serialise(out, source);
    }
    // A multipart that never closed in the source gets its closing delimiter.
    if (!m_closed)
    {
        out.Append("\r\n--");
        out.Append(m_boundary);
        out.Append("--\r\n");
    }
}

bool CMimePart::IsParsedField(std::string_view name)
{
    return CMimeText::EqualsNoCase(name, "Content-Type") ||
           CMimeText::EqualsNoCase(name, "Content-Disposition");
}

void CMimePart::RefreshContentType()
{
    // The library must be ready before the GMime calls below.
    CMimeText::EnsureLibrary();
    // The disposition is read first: the choice for an invalid type uses it.
    RefreshDisposition();
    // Default per RFC 2045 when no type is given: text/plain, or message/rfc822 inside a digest.
    m_mediaType = m_defaultIsMessage ? "message" : "text";
    m_mediaSubtype = m_defaultIsMessage ? "rfc822" : "plain";
    m_typeParameters.clear();
    m_typeValue = RawValue("Content-Type");
    const std::string& value = m_typeValue;
    m_invalidType = !value.empty() && !CMimeText::IsValidMediaType(value);
    if (m_invalidType)
    {
        // RFC 2045 makes an invalid type text/plain, but a part that plainly holds data (a
        // file's name, an attachment, binary content) would show that data as text.
        const bool data = m_binaryContent || m_disposition == "attachment" ||
                          !m_dispositionFileName.empty() || !CMimeText::ParameterText(value, "name").empty();
        m_mediaType = data ? "application" : "text";
        m_mediaSubtype = data ? "octet-stream" : "plain";
    }
    // An empty or invalid type keeps the defaults set above.
    if (value.empty() || m_invalidType)
        return;
    GObjectPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, value.c_str()));
    // A value GMime cannot parse also keeps the defaults.
    if (!type)
        return;
    const char* mediaType = g_mime_content_type_get_media_type(type.get());
    const char* mediaSubtype = g_mime_content_type_get_media_subtype(type.get());
    if (mediaType != nullptr && *mediaType != '\0')
        m_mediaType = CMimeText::Lower(mediaType);
    if (mediaSubtype != nullptr && *mediaSubtype != '\0')
        m_mediaSubtype = CMimeText::Lower(mediaSubtype);
    GMimeParamList* parameters = g_mime_content_type_get_parameters(type.get());
    const int count = parameters != nullptr ? g_mime_param_list_length(parameters) : 0;
    // Parameters are kept in their order; GMime has already decoded them.
    for (int index = 0; index < count; ++index)
    {
        GMimeParam* parameter = g_mime_param_list_get_parameter_at(parameters, index);
        const char* name = parameter != nullptr ? g_mime_param_get_name(parameter) : nullptr;
        const char* parameterValue = parameter != nullptr ? g_mime_param_get_value(parameter) : nullptr;
        if (name != nullptr && parameterValue != nullptr)
            m_typeParameters.emplace_back(name, parameterValue);
    }
}

void CMimePart::NoteBinaryContent(std::string_view body)
{
    // Enough of the content to tell data from text: a few kilobytes decoded. Text has no control
    // characters but the line's and the page's, and the escape of ISO 2022 charsets.
    constexpr size_t kLooked = 8192;
    const std::string encoding = TransferEncoding();
    // For base64 the first 8192 encoded bytes are decoded, about 6144 bytes of content; other
    // encodings are looked at undecoded.
    const std::string content = encoding == "base64"
                                    ? CMimeText::TransferDecode(body.substr(0, kLooked), encoding)
                                    : std::string(body.substr(0, kLooked));
    m_binaryContent =
        std::any_of(content.begin(), content.end(),
                    [](char c)
                    {
                        const unsigned char u = static_cast<unsigned char>(c);
                        // Any control character other than tab, LF, CR, form feed and escape marks
                        // the content as data.
                        return u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\x1B';
                    });
    // Only an invalid type depends on this flag, so only then is the type chosen again.
    if (m_binaryContent && m_invalidType)
        RefreshContentType();
}

void CMimePart::RefreshDisposition()
{
    // Cleared first, so an absent or unparsable field leaves no disposition and no file name.
    m_disposition.clear();
    m_dispositionFileName.clear();
    const std::string value = RawValue("Content-Disposition");
    if (value.empty())
        return;
    GObjectPtr<GMimeContentDisposition> disposition(g_mime_content_disposition_parse(nullptr, value.c_str()));
    if (!disposition)
        return;
    const char* kind = g_mime_content_disposition_get_disposition(disposition.get());
    if (kind != nullptr)
        m_disposition = CMimeText::Lower(kind);
    const char* fileName = g_mime_content_disposition_get_parameter(disposition.get(), "filename");
    if (fileName != nullptr)
        m_dispositionFileName = fileName;
}
