#pragma once
// Reads the structure of a MIME message without copying or decoding its content: each entity
// records where its header fields, body, delimiters and children lie in the source bytes.
// Malformed input never fails: a header block without its empty line ends at the first line that
// is no field, a multipart whose boundary never appears stays one leaf, a missing closing
// delimiter ends the last child at the end, and entities nested deeper than a limit stay leaves.

#include "platform/cdo/MimePart.h"

#include <memory>
#include <string_view>

class CMimeParser
{
public:
    // Deeper multiparts are kept as they are, as single leaves.
    static constexpr int kMaxDepth = 100;

    explicit CMimeParser(std::string_view source) : m_source(source) {}

    std::unique_ptr<CMimePart> Parse() const;

private:
    std::unique_ptr<CMimePart> ParseEntity(size_t begin, size_t end, int depth, bool defaultIsMessage) const;
    // Reads the header fields; returns where the body begins.
    size_t ParseHeaders(CMimePart& part, size_t begin, size_t end) const;
    // Splits the body at the part's boundary; false when no delimiter opens a child.
    bool ParseMultipart(CMimePart& part, size_t bodyBegin, size_t end, int depth) const;
    size_t LineEnd(size_t from, size_t end) const;
    // Where the marker stands first at the start of a line (or at firstLine) from `from` on;
    // npos when nowhere before `end`.
    size_t FindAtLineStart(std::string_view marker, size_t from, size_t end, size_t firstLine) const;

    std::string_view m_source;
};
