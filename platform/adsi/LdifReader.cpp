/*
 * Turns LDIF text into directory entries. UnfoldLines first reduces the text to logical lines,
 * joining folded continuations and dropping comments together with their continuations. ParseLdif
 * then walks those lines, starting an entry at each dn line and adding each following name and
 * value to it. ReadLdifFile reads a whole file into memory to feed ParseLdif, while
 * SplitLdifChunks cuts raw text at empty lines without parsing it. Every malformed line throws
 * through ThrowMalformed, which names the physical line number.
 */
#include "platform/adsi/LdifReader.h"

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/LdapText.h"
#include "platform/win32/Base64Text.h"
#include "platform/win32/SystemMessage.h"

#include <fstream>
#include <sstream>

namespace
{
[[noreturn]] void ThrowMalformed(const std::string& source, size_t line, const std::string& why)
{
    throw CDirectoryError(HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "The directory file " + source +
                                                                    " is malformed at line " +
                                                                    std::to_string(line) + ": " + why);
}

// A line as the file holds it, or joined from its folded pieces: most lines are not folded and
// are read in place, without a copy each.
struct LogicalLine
{
    std::string_view text;
    size_t number;
    // Kept apart from text so that only folded lines pay for a copy; text keeps the first physical
    // piece.
    size_t joined; // index of its joined text, or npos when it was not folded
};

struct LogicalLines
{
    std::vector<LogicalLine> lines;
    std::vector<std::string> joined;

    std::string_view TextOf(const LogicalLine& line) const
    {
        // The view returned for a folded line points into joined, so it is valid only while this
        // object lives and joined does not grow.
        return line.joined == std::string::npos ? line.text : std::string_view(joined[line.joined]);
    }
};

// Joins folded lines (a continuation starts with one blank) and drops comments; an empty
// logical line separates records.
LogicalLines UnfoldLines(std::string_view text)
{
    LogicalLines result;
    std::vector<LogicalLine>& lines = result.lines;
    size_t number = 0;
    bool continuingComment = false;
    size_t start = 0;
    // The test is <= so that a last line without a newline is still read; an empty text yields one
    // empty logical line.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // CR LF files give the same lines as LF files.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++number;
        start = end + 1;
        if (!line.empty() && line[0] == ' ')
        {
            // A continuation after a comment is dropped with the comment. One at the very start or
            // after an empty line is dropped too, so the empty line stays a record separator.
            if (!continuingComment && !lines.empty() && !result.TextOf(lines.back()).empty())
            {
                LogicalLine& last = lines.back();
                if (last.joined == std::string::npos)
                {
                    // The first fold copies the line's first piece into joined; later pieces are
                    // appended to that copy.
                    last.joined = result.joined.size();
                    result.joined.emplace_back(last.text);
                }
                // Only the one leading blank goes: "dn: cn=ab" followed by " cd" gives "dn:
                // cn=abcd".
                result.joined[last.joined] += line.substr(1);
            }
            continue;
        }
        continuingComment = !line.empty() && line[0] == '#';
        if (!continuingComment)
            lines.push_back({line, number, std::string::npos});
        // Ends the loop once the piece without a newline is done; a text ending in a newline stops
        // at the while test instead.
        if (end == text.size())
            break;
    }
    return result;
}

std::string ParseValue(std::string_view rest, const std::string& source, size_t line)
{
    // "name:: text" arrives here as ": text", which marks a base64 value.
    if (!rest.empty() && rest[0] == ':')
    {
        std::optional<std::string> decoded = DecodeBase64(rest.substr(1));
        if (!decoded)
            ThrowMalformed(source, line, "bad base64 value");
        return std::move(*decoded);
    }
    if (!rest.empty() && rest[0] == '<')
        ThrowMalformed(source, line, "values from URLs are not supported");
    // Only leading blanks are trimmed from a plain value; trailing ones stay in it.
    while (!rest.empty() && rest[0] == ' ')
        rest.remove_prefix(1);
    return std::string(rest);
}
} // namespace

std::vector<CDirectoryEntry> ParseLdif(std::string_view text, const std::string& sourceName)
{
    std::vector<CDirectoryEntry> entries;
    bool inRecord = false;
    const LogicalLines unfolded = UnfoldLines(text);
    for (const LogicalLine& line : unfolded.lines)
    {
        const std::string_view lineText = unfolded.TextOf(line);
        if (lineText.empty())
        {
            inRecord = false;
            continue;
        }
        const size_t colon = lineText.find(':');
        // A line with no colon, or with a colon first (an empty name), is refused.
        if (colon == std::string_view::npos || colon == 0)
            ThrowMalformed(sourceName, line.number, "\"name: value\" expected");
        const std::string_view name = lineText.substr(0, colon);
        // The value is parsed before the name is looked at, so a bad base64 value throws even on a
        // version line.
        std::string value = ParseValue(lineText.substr(colon + 1), sourceName, line.number);
        if (!inRecord)
        {
            // A version line is skipped only before the first entry; anywhere else it is an
            // attribute or, outside a record, an error.
            if (EqualsIgnoringAsciiCase(name, "version") && entries.empty())
                continue;
            if (!EqualsIgnoringAsciiCase(name, "dn"))
                ThrowMalformed(sourceName, line.number, "a record must start with \"dn:\"");
            entries.emplace_back(std::move(value));
            inRecord = true;
            continue;
        }
        // The test is reached only inside a record, so changetype and control are refused only
        // after a dn.
        if (EqualsIgnoringAsciiCase(name, "changetype") || EqualsIgnoringAsciiCase(name, "control"))
            ThrowMalformed(sourceName, line.number, "change records are not supported");
        entries.back().AddValue(name, std::move(value));
    }
    return entries;
}

std::vector<CDirectoryEntry> ReadLdifFile(const std::string& path)
{
    // Binary mode keeps the CR bytes, which UnfoldLines strips itself.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw CDirectoryError(HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN),
                              "The directory file " + path + " cannot be read.");
    std::ostringstream content;
    content << file.rdbuf();
    return ParseLdif(content.str(), path);
}

std::vector<std::string_view> SplitLdifChunks(std::string_view text)
{
    std::vector<std::string_view> chunks;
    size_t chunkStart = 0;
    size_t lineStart = 0;
    while (lineStart < text.size())
    {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        if (line.empty() || line == "\r")
        {
            // Runs of empty lines give no empty chunks. For example, "a\n\nb" gives "a\n" and "b";
            // the separating line belongs to neither.
            if (lineStart > chunkStart)
                chunks.push_back(text.substr(chunkStart, lineStart - chunkStart));
            chunkStart = lineEnd + 1;
        }
        lineStart = lineEnd + 1;
    }
    if (chunkStart < text.size())
        chunks.push_back(text.substr(chunkStart));
    return chunks;
}
