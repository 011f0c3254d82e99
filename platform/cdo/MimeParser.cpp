/*
 * Builds the entity tree of a message from its source bytes by recursion, copying no content.
 * ParseEntity reads an entity's header fields, refreshes its content type from them, and when the
 * entity is a multipart within kMaxDepth it splits the body at the boundary's delimiter lines and
 * parses each child the same way. Each entity records only positions in the source: its range, its
 * field lines, its header terminator, its body span, and for a multipart the gaps between its
 * children that hold the delimiters. A multipart whose body yields no opening delimiter stays a
 * leaf with the whole rest as its body.
 */
#include "platform/cdo/MimeParser.h"

#include "include/MailHeaderLines.h"

#include <cstring>
#include <vector>

namespace
{
// One delimiter line found in a multipart's body; closing when "--" follows the marker, which ends
// the list of children.
struct Delimiter
{
    size_t lineStart; // where "--boundary" stands
    size_t after;     // after the delimiter line and its line end
    bool closing;
};
} // namespace

std::unique_ptr<CMimePart> CMimeParser::Parse() const
{
    // The top entity is not inside a digest, so its default type is text/plain.
    return ParseEntity(0, m_source.size(), 0, false);
}

size_t CMimeParser::LineEnd(size_t from, size_t end) const
{
    // Returns end when no LF follows, so the last line of a source without a final line break
    // still ends.
    const void* found = std::memchr(m_source.data() + from, '\n', end - from);
    return found == nullptr ? end : static_cast<size_t>(static_cast<const char*>(found) - m_source.data());
}

size_t CMimeParser::FindAtLineStart(std::string_view marker, size_t from, size_t end, size_t firstLine) const
{
    // A delimiter starts with a hyphen and an attachment's base64 has none: the search runs from
    // hyphen to hyphen at the speed of memchr and compares only where a line starts.
    const char* const data = m_source.data();
    for (size_t position = from; position + marker.size() <= end;)
    {
        const void* found = std::memchr(data + position, marker.front(), end - position);
        if (found == nullptr)
            break;
        const size_t start = static_cast<size_t>(static_cast<const char*>(found) - data);
        // A hyphen too near the end for the whole marker ends the search.
        if (start + marker.size() > end)
            break;
        // At firstLine the byte before is not looked at, so a delimiter at the very start of the
        // body counts even when no LF stands before it.
        if ((start == firstLine || data[start - 1] == '\n') &&
            std::memcmp(data + start, marker.data(), marker.size()) == 0)
            return start;
        // Resume one past this hyphen, so each later hyphen is still tried.
        position = start + 1;
    }
    return std::string_view::npos;
}

std::unique_ptr<CMimePart> CMimeParser::ParseEntity(size_t begin, size_t end, int depth,
                                                    bool defaultIsMessage) const
{
    auto part = std::make_unique<CMimePart>();
    part->m_fromSource = true;
    part->m_begin = begin;
    part->m_end = end;
    part->m_defaultIsMessage = defaultIsMessage;
    // The fields must be read first: RefreshContentType takes the type and disposition from them.
    const size_t bodyBegin = ParseHeaders(*part, begin, end);
    part->RefreshContentType();
    // When ParseMultipart finds no opening delimiter, the multipart falls through and is kept as a
    // leaf.
    if (part->MediaType() == "multipart" && depth < kMaxDepth && ParseMultipart(*part, bodyBegin, end, depth))
        return part;
    part->m_body = CMimeSpan::Source(bodyBegin, end - bodyBegin);
    // Only an invalid Content-Type consults the content, to choose between
    // application/octet-stream and text/plain.
    if (!part->HasValidContentType())
        part->NoteBinaryContent(m_source.substr(bodyBegin, end - bodyBegin));
    return part;
}

size_t CMimeParser::ParseHeaders(CMimePart& part, size_t begin, size_t end) const
{
    size_t position = begin;
    while (position < end)
    {
        const size_t lineEnd = LineEnd(position, end);
        // Past the LF, or end for a last line without one.
        const size_t next = lineEnd < end ? lineEnd + 1 : end;
        const std::string_view line = m_source.substr(position, lineEnd - position);
        switch (CMailHeaderLines::KindOf(line, lineEnd < end))
        {
        case CMailHeaderLines::Kind::Empty:
            // The terminator keeps its exact bytes (CR LF or a bare LF), so a rewritten entity
            // writes it as it was.
            part.m_hasTerminator = true;
            part.m_terminator = CMimeSpan::Source(position, next - position);
            return next;
        case CMailHeaderLines::Kind::Continuation:
            // Before any field it continues nothing and is kept as a nameless defect, so that the
            // fields after it are still read.
            if (part.m_headers.empty())
                part.m_headers.push_back({std::string(), std::string()});
            // A continuation joins the field before it, so raw holds the whole folded field with
            // its line ends.
            part.m_headers.back().raw.append(m_source.substr(position, next - position));
            break;
        case CMailHeaderLines::Kind::Field:
        {
            size_t nameEnd = 0;
            while (CMailHeaderLines::IsFieldNameChar(line[nameEnd]))
                ++nameEnd;
            part.m_headers.push_back({std::string(line.substr(0, nameEnd)),
                                      std::string(m_source.substr(position, next - position))});
            break;
        }
        case CMailHeaderLines::Kind::Body:
            // m_hasTerminator stays false; Serialise then writes a CR LF in its place.
            return position; // the body starts here, without an empty line before it
        }
        position = next;
    }
    // Fields that run to the end leave an empty body.
    return end;
}

bool CMimeParser::ParseMultipart(CMimePart& part, size_t bodyBegin, size_t end, int depth) const
{
    const std::string boundary = part.TypeParameter("boundary");
    // Without a boundary parameter the multipart is kept as a leaf.
    if (boundary.empty())
        return false;
    const std::string marker = "--" + boundary;
    std::vector<Delimiter> delimiters;
    size_t position = bodyBegin;
    while (position < end)
    {
        const size_t start = FindAtLineStart(marker, position, end, bodyBegin);
        if (start == std::string_view::npos)
            break;
        size_t after = start + marker.size();
        // Example: boundary "b" and the line "--b--" is the closing delimiter.
        if (after + 2 <= end && m_source[after] == '-' && m_source[after + 1] == '-')
        {
            const size_t lineEnd = LineEnd(after, end);
            delimiters.push_back({start, lineEnd < end ? lineEnd + 1 : end, true});
            // What follows the closing delimiter is the epilogue and falls into the last gap.
            break;
        }
        // Spaces and tabs after the marker are allowed on a delimiter line.
        while (after < end && (m_source[after] == ' ' || m_source[after] == '\t'))
            ++after;
        if (after < end && m_source[after] == '\r' && after + 1 < end && m_source[after + 1] == '\n')
            ++after;
        // Any other byte, e.g. the line "--bc" for boundary "b", means this is not a delimiter.
        if (after < end && m_source[after] != '\n')
        {
            position = start + 1; // a longer boundary that only begins like this one
            continue;
        }
        delimiters.push_back({start, after < end ? after + 1 : end, false});
        position = after < end ? after + 1 : end;
    }
    // A body whose first delimiter is the closing one has no children, so it stays a leaf.
    if (delimiters.empty() || delimiters.front().closing)
        return false;

    part.m_multipart = true;
    part.m_boundary = boundary;
    // Without a closing delimiter the last child runs to the end, and Serialise appends one.
    part.m_closed = delimiters.back().closing;
    // Children of a digest default to message/rfc822.
    const bool digest = part.MediaSubtype() == "digest";
    // The preamble and the first delimiter line form gap 0.
    size_t gapStart = bodyBegin;
    for (size_t i = 0; i < delimiters.size() && !delimiters[i].closing; ++i)
    {
        const size_t childBegin = delimiters[i].after;
        size_t childEnd = end;
        if (i + 1 < delimiters.size())
        {
            // The line break before a delimiter belongs to the delimiter.
            childEnd = delimiters[i + 1].lineStart;
            // Example: "text\r\n--b" ends the child after "text", and the CR LF goes into the next
            // gap with the delimiter.
            if (childEnd > childBegin && m_source[childEnd - 1] == '\n')
                --childEnd;
            if (childEnd > childBegin && m_source[childEnd - 1] == '\r')
                --childEnd;
        }
        // Gap i runs from the previous child's end to this child's start: line break, delimiter
        // line and its line end.
        part.m_gaps.push_back(CMimeSpan::Source(gapStart, childBegin - gapStart));
        auto child = ParseEntity(childBegin, childEnd, depth + 1, digest);
        child->m_parent = &part;
        part.m_children.push_back(std::move(child));
        gapStart = childEnd;
    }
    // The last gap holds the closing delimiter and epilogue, or the bytes after the last child
    // when none closes.
    part.m_gaps.push_back(CMimeSpan::Source(gapStart, end - gapStart));
    return true;
}
