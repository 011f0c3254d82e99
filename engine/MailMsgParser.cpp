#include "engine/MailMsgParser.h"

#include "include/MailHeaderLines.h"
#include "platform/com/ComPtrT.h"
#include "platform/com/ContentBuffer.h"
#include "platform/win32/AsciiText.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace
{
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr std::string_view kContentType = "content-type:";

std::string_view TrimLeft(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view Trim(std::string_view text)
{
    text = TrimLeft(text);
    const std::size_t last = text.find_last_not_of(kWhiteSpace);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

bool StartsWithIgnoringCase(std::string_view text, std::size_t pos, std::string_view lowerPrefix)
{
    if (text.size() - pos < lowerPrefix.size())
        return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
        if (ToLowerAscii(text[pos + i]) != lowerPrefix[i])
            return false;
    return true;
}

// The length of the line break at pos (CR LF or LF), 0 when there is none.
std::size_t LineBreakAt(std::string_view text, std::size_t pos)
{
    if (pos < text.size() && text[pos] == '\n')
        return 1;
    if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n')
        return 2;
    return 0;
}

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

// The header section: the field lines, up to the empty line or the first line of the body.
std::string_view HeaderSection(std::string_view content)
{
    return content.substr(0, CMailHeaderLines::FieldsLength(content));
}

// Header lines with their continuation lines joined, each line after an LF, so that the first
// header is found like every other.
std::string UnfoldedHeaderLines(std::string_view headers)
{
    std::string unfolded = "\n";
    unfolded.reserve(headers.size() + 1);
    for (std::size_t pos = 0; pos < headers.size(); ++pos)
    {
        const std::size_t lineBreak = LineBreakAt(headers, pos);
        if (lineBreak != 0 && pos + lineBreak < headers.size() && IsBlank(headers[pos + lineBreak]))
        {
            pos += lineBreak - 1; // a folded header goes on on the next line
            continue;
        }
        unfolded.push_back(headers[pos]);
    }
    return unfolded;
}

// The first line of the unfolded header that starts with "from:" in any case and holds an "@",
// with the line feed before it: what the pattern "\nfrom:[^\n]*@[^\n]*" finds, read in one pass.
// A backtracking match would keep a frame for every character of a long line.
std::string_view FirstFromLineWithAddress(std::string_view headers)
{
    constexpr std::string_view kFrom = "from:";
    for (std::size_t lineFeed = headers.find('\n'); lineFeed != std::string_view::npos;)
    {
        const std::size_t start = lineFeed + 1;
        const std::size_t next = headers.find('\n', start);
        const std::size_t end = next == std::string_view::npos ? headers.size() : next;
        if (StartsWithIgnoringCase(headers, start, kFrom) &&
            headers.substr(start, end - start).find('@') != std::string_view::npos)
            return headers.substr(lineFeed, end - lineFeed);
        lineFeed = next;
    }
    return {};
}

#if defined(__x86_64__) && defined(__GNUC__)
// Kilobytes without a hyphen go by at one compare per 32 bytes with no branch inside a block,
// a third fewer instructions than memchr's 128-byte steps.
__attribute__((target("avx2"))) const char* SkipBlocksWithoutHyphenAvx2(const char* cursor, const char* last)
{
    constexpr std::size_t kBlock = 1024;
    const __m256i hyphen = _mm256_set1_epi8('-');
    for (; static_cast<std::size_t>(last - cursor) >= kBlock; cursor += kBlock)
    {
        __m256i found = _mm256_setzero_si256();
#pragma GCC unroll 32
        for (std::size_t offset = 0; offset < kBlock; offset += sizeof(__m256i))
            found = _mm256_or_si256(
                found, _mm256_cmpeq_epi8(
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cursor + offset)), hyphen));
        if (!_mm256_testz_si256(found, found))
            break;
    }
    return cursor;
}

// Skips the whole blocks without a hyphen; where the processor lacks the instructions, skips none.
const char* SkipBlocksWithoutHyphen(const char* cursor, const char* last)
{
    static const bool vectors = __builtin_cpu_supports("avx2");
    return vectors ? SkipBlocksWithoutHyphenAvx2(cursor, last) : cursor;
}
#else
const char* SkipBlocksWithoutHyphen(const char* cursor, const char*)
{
    return cursor;
}
#endif

const char* FindHyphen(const char* cursor, const char* last)
{
    // Text has hyphens close together and is left to memchr; an attachment has none for megabytes
    // and goes block by block once the first kilobyte held none.
    constexpr std::size_t kNear = 1024;
    const char* const near = cursor + std::min(kNear, static_cast<std::size_t>(last - cursor));
    if (const void* found = std::memchr(cursor, '-', static_cast<std::size_t>(near - cursor)))
        return static_cast<const char*>(found);
    cursor = SkipBlocksWithoutHyphen(near, last);
    return static_cast<const char*>(std::memchr(cursor, '-', static_cast<std::size_t>(last - cursor)));
}

bool IsSignedOrEncrypted(std::string_view mediaType)
{
    return mediaType == "multipart/signed" || mediaType == "multipart/encrypted" ||
           mediaType == "application/pkcs7-mime" || mediaType == "application/x-pkcs7-mime";
}
} // namespace

void CMailMsgParser::Parse()
{
    // Scanned in place: a message can be large, and a copy of it would only be read once. A
    // message that lends its content is scanned where the bytes lie.
    CComPtrT<IContentBuffer> lender;
    if (SUCCEEDED(m_message->QueryInterface(IID_IContentBuffer, lender.OutVoid())) && lender)
    {
        const char* data = nullptr;
        std::size_t size = 0;
        CComPtrT<IUnknown> keeper;
        if (SUCCEEDED(lender->ViewContent(&data, &size, &keeper)) && keeper)
        {
            Scan(std::string_view(data, size));
            return;
        }
    }
    DWORD size = 0;
    m_message->GetContentSize(&size, nullptr);
    if (size < 1)
        return;
    std::vector<BYTE> buffer(static_cast<std::size_t>(size), 0);
    DWORD read = 0;
    m_message->ReadContent(0, size, &read, buffer.data(), nullptr);
    Scan(std::string_view(reinterpret_cast<const char*>(buffer.data()), size));
}

void CMailMsgParser::Scan(std::string_view content)
{
    if (content.empty())
        return;
    FindFrom(content);
    FindMediaTypeFlags(content);
}

void CMailMsgParser::FindFrom(std::string_view content)
{
    // Only the message's own header counts: a "From:" line in the body (a quoted or forwarded
    // message) must never become the sender.
    const std::string headers = UnfoldedHeaderLines(HeaderSection(content));
    std::string_view line = Trim(FirstFromLineWithAddress(headers));
    if (line.empty())
        return;
    line.remove_prefix(std::min<std::size_t>(5, line.size())); // "from:"
    m_from = std::string(TrimLeft(line));
}

void CMailMsgParser::FindMediaTypeFlags(std::string_view text)
{
    // A header name after a line feed, or on the content's very first line. Only line starts can
    // hold one, so the scan jumps from line feed to line feed at the speed of memchr and reads
    // the bytes of a line (an attachment's, mostly) only when its name is there.
    std::size_t nameStart = 0;
    if (!StartsWithIgnoringCase(text, 0, kContentType))
        nameStart = NextContentTypeLine(text, 0);
    while (nameStart != std::string_view::npos)
    {
        // The value up to ";" or the end of the header; a value folded onto the next line is
        // read whole.
        std::string value;
        std::size_t end = nameStart + kContentType.size();
        while (end < text.size() && text[end] != ';')
        {
            const std::size_t lineBreak = LineBreakAt(text, end);
            if (lineBreak != 0 && end + lineBreak < text.size() && IsBlank(text[end + lineBreak]))
            {
                end += lineBreak;
                continue;
            }
            if (text[end] == '\r' || text[end] == '\n')
                break;
            value.push_back(ToLowerAscii(text[end]));
            ++end;
        }
        const std::string_view mediaType = Trim(value);
        if (IsSignedOrEncrypted(mediaType))
        {
            m_signedOrEncrypted = 1;
            return;
        }
        if (mediaType == "text/calendar")
        {
            m_calendar = 1;
            return;
        }
        // The character that ended the value may be the line feed before the next header.
        nameStart = NextContentTypeLine(text, end);
    }
}

std::size_t CMailMsgParser::NextContentTypeLine(std::string_view text, std::size_t from)
{
    // Every line that starts with the name has the name's hyphen at the same place after the
    // line feed, and an attachment's base64 has no hyphen at all: the scan runs from hyphen to
    // hyphen at the speed of a vector scan and compares the name only where a line starts there.
    constexpr std::size_t kHyphen = 7;
    static_assert(kContentType[kHyphen] == '-');
    // The first line start that counts follows a line feed at `from` or later.
    if (text.size() <= from + 1 + kHyphen)
        return std::string_view::npos;
    const char* const begin = text.data();
    const char* const last = begin + text.size();
    const char* cursor = begin + from + 1 + kHyphen;
    while (cursor < last)
    {
        const char* const found = FindHyphen(cursor, last);
        if (found == nullptr)
            return std::string_view::npos;
        const std::size_t lineStart = static_cast<std::size_t>(found - begin) - kHyphen;
        if (text[lineStart - 1] == '\n' && StartsWithIgnoringCase(text, lineStart, kContentType))
            return lineStart;
        cursor = found + 1;
    }
    return std::string_view::npos;
}
