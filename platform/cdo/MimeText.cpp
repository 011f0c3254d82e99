#include "platform/cdo/MimeText.h"

#include "common/WideTextScan.h"

#include <gmime/gmime.h>
#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace
{
struct GFreeDeleter
{
    void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

// An iconv descriptor that closes itself.
class CIconv
{
public:
    CIconv(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~CIconv()
    {
        if (IsOpen())
            iconv_close(m_handle);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool IsOpen() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_handle; }

private:
    iconv_t m_handle;
};

constexpr char16_t kReplacement = 0xFFFD;

// The iconv name of a charset label, or empty for none.
std::string IconvName(std::string_view charset)
{
    if (charset.empty())
        return {};
    CMimeText::EnsureLibrary();
    const std::string label(charset);
    const char* name = g_mime_charset_iconv_name(label.c_str());
    return name != nullptr ? name : label;
}

bool IsUtf8Label(std::string_view charset)
{
    const std::string lower = CMimeText::Lower(charset);
    return lower == "utf-8" || lower == "utf8";
}

// Charsets every C library converts: asking iconv about them would load its UTF-16 module into a
// pipe filter whose message is plain ASCII, for an answer known beforehand.
bool IsAlwaysConvertibleLabel(std::string_view charset)
{
    const std::string lower = CMimeText::Lower(charset);
    return lower == "us-ascii" || lower == "ascii" || lower == "iso-8859-1" || lower == "latin1" ||
           lower == "windows-1252" || lower == "cp1252";
}

// How many bytes at the start are ASCII, read eight at a time.
size_t AsciiPrefixLength(std::string_view bytes)
{
    size_t i = 0;
#if defined(__SSE2__)
    // German text has an 8-bit byte every line or so: the sign bits of sixteen bytes say at once
    // where the first one stands.
    for (; i + 16 <= bytes.size(); i += 16)
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        if (const int eightBit = _mm_movemask_epi8(block); eightBit != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(eightBit)));
    }
#endif
    for (; i + 8 <= bytes.size(); i += 8)
    {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0)
            break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

// Widens the ASCII bytes at the start into `out`, sixteen at a time where the processor allows;
// returns how many there were.
size_t WidenAscii(std::string_view bytes, char16_t* out)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes.size(); i += 16)
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        if (_mm_movemask_epi8(block) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(block, zero));
    }
#endif
    for (; i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80; ++i)
        out[i] = static_cast<unsigned char>(bytes[i]);
    return i;
}

// Narrows the ASCII code units at the start into `out`, eight at a time where the processor
// allows; returns how many there were.
size_t NarrowAscii(std::u16string_view text, char* out)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= text.size(); i += 8)
    {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, nonAscii), zero)) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
    }
#endif
    for (; i < text.size() && text[i] < 0x80; ++i)
        out[i] = static_cast<char>(text[i]);
    return i;
}

// Whether a word has a zero byte.
bool HasZeroByte(std::uint64_t word)
{
    return ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) != 0;
}

// Whether the bytes hold no NUL, no CR and no 8-bit byte; read sixteen or eight at a time.
bool IsPlainSevenBit(std::string_view bytes)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    for (; i + 16 <= bytes.size(); i += 16)
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i refused = _mm_or_si128(
            block, _mm_or_si128(_mm_cmpeq_epi8(block, zero), _mm_cmpeq_epi8(block, carriageReturn)));
        if (_mm_movemask_epi8(refused) != 0)
            return false;
    }
#endif
    constexpr std::uint64_t kCarriageReturns = 0x0D0D0D0D0D0D0D0DULL;
    for (; i + 8 <= bytes.size(); i += 8)
    {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0 || HasZeroByte(word) || HasZeroByte(word ^ kCarriageReturns))
            return false;
    }
    for (; i < bytes.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0 || c >= 0x80 || c == '\r')
            return false;
    }
    return true;
}

// NUL bytes included: they are text like any other control character. ASCII is valid by itself,
// so only what follows the first 8-bit byte needs GLib's check.
// Strict UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF), NUL bytes allowed:
// runs of ASCII eight bytes at a time, each other sequence checked on its own.
bool IsValidUtf8(std::string_view bytes)
{
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    for (size_t i = 0; i < size;)
    {
        i += AsciiPrefixLength(bytes.substr(i));
        if (i >= size)
            break;
        const unsigned lead = data[i];
        const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                              : (lead & 0xF0) == 0xE0        ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 0;
        if (length == 0 || size - i < length)
            return false;
        char32_t point = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k)
        {
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (data[i + k] & 0x3F);
        }
        if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (length == 4 && (point < 0x10000 || point > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

std::u16string FromUtf16LeBytes(const std::string& bytes)
{
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

std::string ToUtf16LeBytes(std::u16string_view text)
{
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i)
    {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

// A charset of one character per byte without shift states (ISO-8859-x, Windows-125x, KOI8-R,
// …): its 256 characters and, back, the byte of each UTF-16 unit it has. Converting through the
// tables runs at the speed of a memory scan, where iconv takes several calls and copies per
// chunk.
struct CSingleByteCharset
{
    static constexpr char16_t kUndefined = 0xFFFF; // a noncharacter: no charset maps a byte to it
    using CPage = std::array<int16_t, 256>;

    // The byte of the unit; negative for a unit the charset does not have.
    int16_t ByteOf(char16_t unit) const { return pages[pageOf[unit >> 8]][unit & 0xFF]; }
    // Keeps the first byte found for a unit.
    void AddByte(char16_t unit, int16_t byte)
    {
        uint16_t& page = pageOf[unit >> 8];
        if (page == 0)
        {
            page = static_cast<uint16_t>(pages.size());
            pages.emplace_back().fill(-1);
        }
        if (pages[page][unit & 0xFF] < 0)
            pages[page][unit & 0xFF] = byte;
    }

    std::array<char16_t, 256> characters{};
    // Back from units to bytes by the unit's high byte: a page only for the few high bytes the
    // charset's characters have, all others on the empty page 0. A table of every unit would
    // cost each process 128 KB per charset, more than a message of that charset.
    std::array<uint16_t, 256> pageOf{};
    std::vector<CPage> pages = std::vector<CPage>(1, EmptyPage());
    // Whether every ASCII character is its own byte (not so EBCDIC): runs of ASCII then need
    // no table.
    bool keepsAscii = false;
    // Whether every byte is the character of its number (ISO-8859-1 by any of its names).
    bool keepsLatin1 = false;

private:
    static CPage EmptyPage()
    {
        CPage page;
        page.fill(-1);
        return page;
    }
};

// Works the tables out with iconv, one byte at a time; null when a byte needs a following byte or
// gives no character or more than one (a multibyte or stateful charset).
std::unique_ptr<CSingleByteCharset> ProbeSingleByteCharset(const std::string& name)
{
    CIconv converter("UTF-16LE", name.c_str());
    if (!converter.IsOpen())
        return nullptr;
    auto charset = std::make_unique<CSingleByteCharset>();
    for (int value = 0; value < 256; ++value)
    {
        iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
        char byte = static_cast<char>(value);
        char* in = &byte;
        size_t inLeft = 1;
        char unit[8];
        char* out = unit;
        size_t outLeft = sizeof unit;
        const size_t result = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        if (result == static_cast<size_t>(-1) && errno != EILSEQ)
            return nullptr;
        if (result == static_cast<size_t>(-1))
        {
            charset->characters[value] = CSingleByteCharset::kUndefined;
            continue;
        }
        if (out - unit != 2)
            return nullptr;
        const char16_t character = static_cast<char16_t>(static_cast<unsigned char>(unit[0]) |
                                                         (static_cast<unsigned char>(unit[1]) << 8));
        if (character == CSingleByteCharset::kUndefined)
            return nullptr;
        charset->characters[value] = character;
        charset->AddByte(character, static_cast<int16_t>(value));
    }
    charset->keepsAscii = true;
    for (int value = 0; value < 0x80; ++value)
        charset->keepsAscii = charset->keepsAscii && charset->ByteOf(static_cast<char16_t>(value)) == value;
    charset->keepsLatin1 = true;
    for (int value = 0; value < 0x100; ++value)
        charset->keepsLatin1 = charset->keepsLatin1 && charset->characters[value] == value;
    return charset;
}

// The tables of the charset (an iconv name), worked out once per process; null for a charset of
// another kind.
const CSingleByteCharset* SingleByteCharset(const std::string& name)
{
    static std::mutex lock;
    static std::unordered_map<std::string, std::unique_ptr<CSingleByteCharset>> charsets;
    std::lock_guard guard(lock);
    const auto found = charsets.find(name);
    if (found != charsets.end())
        return found->second.get();
    std::unique_ptr<CSingleByteCharset> probed = ProbeSingleByteCharset(name);
    const CSingleByteCharset* charset = probed.get();
    if (charsets.size() < 64) // names come from mail: the map must not grow without end
        charsets.emplace(name, std::move(probed));
    else
        return nullptr;
    return charset;
}

// Converts with iconv, leniently: a byte that does not convert becomes U+FFFD, and clean (when
// given) tells whether that happened.
std::u16string ConvertLeniently(std::string_view bytes, const char* from, bool* clean = nullptr)
{
    if (clean != nullptr)
        *clean = true;
    if (const CSingleByteCharset* charset = SingleByteCharset(from))
    {
        std::u16string text(bytes.size(), u'\0');
        bool defined = true;
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            const char16_t character = charset->characters[static_cast<unsigned char>(bytes[i])];
            defined = defined && character != CSingleByteCharset::kUndefined;
            text[i] = character == CSingleByteCharset::kUndefined ? kReplacement : character;
        }
        if (clean != nullptr)
            *clean = defined;
        return text;
    }
    CIconv converter("UTF-16LE", from);
    if (!converter.IsOpen())
        return {};
    std::string out;
    out.reserve(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[8192];
    while (inLeft > 0)
    {
        char* outPointer = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(converter.Get(), &in, &inLeft, &outPointer, &outLeft);
        out.append(buffer, outPointer);
        if (result != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        if (clean != nullptr)
            *clean = false;
        out += "\xFD\xFF"; // U+FFFD, little-endian
        if (errno == EINVAL)
            break; // an incomplete sequence at the end
        ++in;
        --inLeft;
        iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    return FromUtf16LeBytes(out);
}

// The code point at text[i] (a surrogate pair counts as one) and its length in code units.
char32_t CodePointAt(std::u16string_view text, size_t i, size_t& units)
{
    const char16_t first = text[i];
    units = 1;
    if (first >= 0xD800 && first <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
    {
        units = 2;
        return 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    if (first >= 0xD800 && first <= 0xDFFF)
        return kReplacement;
    return first;
}

bool AppendInSingleByteCharset(std::u16string_view text, const CSingleByteCharset& charset,
                               std::string& bytes)
{
    for (char16_t unit : text)
    {
        const int16_t byte = charset.ByteOf(unit);
        if (byte < 0)
            return false;
        bytes += static_cast<char>(byte);
    }
    return true;
}

bool ToSingleByteCharset(std::u16string_view text, const CSingleByteCharset& charset, bool numericReferences,
                         std::string& bytes)
{
    // One byte per code unit, written in place; a reference makes room for itself.
    bytes.assign(text.size(), '\0');
    char* out = bytes.data();
    size_t written = 0;
    for (size_t i = 0; i < text.size();)
    {
        if (charset.keepsAscii)
        {
            const size_t ascii = NarrowAscii(text.substr(i), out + written);
            i += ascii;
            written += ascii;
            if (i == text.size())
                break;
        }
        const int16_t byte = charset.ByteOf(text[i]);
        if (byte >= 0)
        {
            out[written++] = static_cast<char>(byte);
            ++i;
            continue;
        }
        if (!numericReferences)
            return false;
        size_t units = 1;
        const char32_t point = CodePointAt(text, i, units);
        const std::string reference = "&#" + std::to_string(static_cast<unsigned long>(point)) + ";";
        std::string referenceBytes;
        if (!AppendInSingleByteCharset(std::u16string(reference.begin(), reference.end()), charset,
                                       referenceBytes))
            return false;
        i += units;
        // The room grows by doubling, so that a text full of references is still written in
        // linear time.
        const size_t needed = written + referenceBytes.size() + (text.size() - i);
        if (needed > bytes.size())
        {
            bytes.resize(std::max(needed, 2 * bytes.size()));
            out = bytes.data();
        }
        std::memcpy(out + written, referenceBytes.data(), referenceBytes.size());
        written += referenceBytes.size();
    }
    bytes.resize(written);
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trimmed(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return std::string(text.substr(start, text.find_last_not_of(" \t") - start + 1));
}

// RFC 2045 token characters: printable ASCII without blanks and tspecials.
bool IsTokenChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

bool IsToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// The value split at every semicolon, quotes and comments or not.
std::vector<std::string_view> SplitAtEverySemicolon(std::string_view value)
{
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;)
    {
        const size_t semicolon = value.find(';', start);
        pieces.push_back(value.substr(start, semicolon - start));
        if (semicolon == std::string_view::npos)
            return pieces;
        start = semicolon + 1;
    }
}

// The parameters of a Content-Type value, split at the semicolons that stand outside quotes and
// comments; the first piece is the media type. Each piece keeps its bytes. A quote or comment
// that never closes quotes nothing: the value is split at every semicolon, as lenient readers
// split it, so that no parameter hides behind it.
std::vector<std::string_view> SplitParameters(std::string_view value)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    bool quoted = false;
    int comment = 0;
    for (size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        if (c == '\\' && (quoted || comment > 0))
            ++i;
        else if (c == '"' && comment == 0)
            quoted = !quoted;
        else if (c == '(' && !quoted)
            ++comment;
        else if (c == ')' && !quoted && comment > 0)
            --comment;
        else if (c == ';' && !quoted && comment == 0)
        {
            pieces.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quoted || comment > 0)
        return SplitAtEverySemicolon(value);
    pieces.push_back(value.substr(start));
    return pieces;
}

// The parameter's name as RFC 2231 writes it ("charset", "charset*", "charset*0*" all name
// "charset"), lower case.
std::string ParameterName(std::string_view piece)
{
    const size_t equals = piece.find('=');
    std::string name = CMimeText::Lower(Trimmed(piece.substr(0, equals)));
    const size_t star = name.find('*');
    return star == std::string::npos ? name : name.substr(0, star);
}

bool HasDashDashAt(std::string_view bytes, size_t i)
{
    return i + 1 < bytes.size() && bytes[i] == '-' && bytes[i + 1] == '-';
}

// Where the quoted-printable encoder puts its characters: only counted, so that the buffer can
// then be taken with exactly the room the text needs, or written there.
class CCountedOutput
{
public:
    void Put(char) { ++m_size; }
    void Put(const char*, size_t count) { m_size += count; }
    size_t Size() const { return m_size; }

private:
    size_t m_size = 0;
};

class CWrittenOutput
{
public:
    explicit CWrittenOutput(char* write) : m_write(write) {}
    void Put(char c) { *m_write++ = c; }
    void Put(const char* bytes, size_t count)
    {
        std::memcpy(m_write, bytes, count);
        m_write += count;
    }

private:
    char* m_write;
};

// Whether a byte stands for itself in quoted-printable (blanks only within a line).
constexpr std::array<bool, 256> kQuotedPrintableLiteral = []
{
    std::array<bool, 256> literal{};
    for (int c = 33; c <= 126; ++c)
        literal[c] = c != '=';
    return literal;
}();

// One line, without its line end, in quoted-printable: a line that stays as it is goes out whole;
// any other in runs of literal bytes and escapes, with soft line breaks.
template <class Output> void EncodeQuotedPrintableLine(std::string_view line, Output& out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    constexpr size_t kMaxLine = 76;
    const size_t size = line.size();
    if (size != 0 && size <= kMaxLine && !IsBlank(line.back()) && !HasDashDashAt(line, 0) &&
        std::all_of(line.begin(), line.end(),
                    [](char c)
                    { return kQuotedPrintableLiteral[static_cast<unsigned char>(c)] || IsBlank(c); }))
    {
        out.Put(line.data(), size);
        return;
    }
    // Runs of bytes that stand for themselves go out whole, as far as the line has room for them.
    const auto literalAt = [&line, size](size_t i)
    {
        return kQuotedPrintableLiteral[static_cast<unsigned char>(line[i])] ||
               (IsBlank(line[i]) && i + 1 != size);
    };
    size_t column = 0;
    for (size_t i = 0; i < size;)
    {
        // A line never starts with "--"; its first "-" is escaped.
        const bool dashes = column == 0 && HasDashDashAt(line, i);
        // The run is looked at only as far as this line of the output could take it and one byte
        // more (whether it ends the input line there): a long run is not scanned again for each
        // output line it fills.
        const size_t scanEnd = std::min(size, i + (kMaxLine - column) + 1);
        size_t runEnd = i;
        while (!dashes && runEnd < scanEnd && literalAt(runEnd))
            ++runEnd;
        if (runEnd > i)
        {
            // A run that ends the line needs no room for the "=" of a soft break after it.
            const size_t run = runEnd - i;
            const size_t taken =
                runEnd == size && column + run <= kMaxLine ? run : std::min(run, kMaxLine - 1 - column);
            if (taken == 0)
            {
                out.Put("=\r\n", 3);
                column = 0;
                continue;
            }
            out.Put(line.data() + i, taken);
            column += taken;
            i += taken;
            continue;
        }
        const unsigned char u = static_cast<unsigned char>(line[i]);
        if (column + 3 + (i + 1 == size ? 0 : 1) > kMaxLine)
        {
            out.Put("=\r\n", 3);
            column = 0;
        }
        const char escaped[3] = {'=', kHex[u >> 4], kHex[u & 0x0F]};
        out.Put(escaped, 3);
        column += 3;
        ++i;
    }
}

// Quoted-printable (RFC 2045): lines of at most 76 characters, CR LF in the input a line break,
// every other control and 8-bit byte, "=" and blanks before a line end escaped. A line never
// starts with "--": a part's text must not look like a delimiter of any multipart around it.
template <class Output> void EncodeQuotedPrintableInto(std::string_view bytes, Output& out)
{
    size_t start = 0;
    while (true)
    {
        // The line ends at the next CR LF; a lone CR is a byte of the line.
        size_t end = start;
        while (true)
        {
            const void* found = std::memchr(bytes.data() + end, '\r', bytes.size() - end);
            end = found == nullptr ? bytes.size()
                                   : static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
            if (end == bytes.size() || (end + 1 < bytes.size() && bytes[end + 1] == '\n'))
                break;
            ++end;
        }
        EncodeQuotedPrintableLine(bytes.substr(start, end - start), out);
        if (end == bytes.size())
            return;
        out.Put("\r\n", 2);
        start = end + 2;
    }
}

// Counted first, then written into a buffer of exactly that size: a body's encoding takes no
// more memory than its result, and the counting pass costs less than the room it saves.
std::string EncodeQuotedPrintable(std::string_view bytes)
{
    CCountedOutput counted;
    EncodeQuotedPrintableInto(bytes, counted);
    std::string out(counted.Size(), '\0');
    CWrittenOutput written(out.data());
    EncodeQuotedPrintableInto(bytes, written);
    return out;
}

// CMimeOutput as the encoders write.
class CAppendedOutput
{
public:
    explicit CAppendedOutput(CMimeOutput& out) : m_out(out) {}
    void Put(char c) { m_out.Append(std::string_view(&c, 1)); }
    void Put(const char* bytes, size_t count) { m_out.Append(std::string_view(bytes, count)); }

private:
    CMimeOutput& m_out;
};

// The CR of the first CR LF in the text from `from` on; npos when none.
size_t NextCrLf(std::string_view text, size_t from)
{
    while (from < text.size())
    {
        const void* found = std::memchr(text.data() + from, '\r', text.size() - from);
        if (found == nullptr)
            return std::string_view::npos;
        const size_t cr = static_cast<size_t>(static_cast<const char*>(found) - text.data());
        if (cr + 1 < text.size() && text[cr + 1] == '\n')
            return cr;
        from = cr + 1;
    }
    return std::string_view::npos;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsCleanQuotedPrintable(std::string_view body)
{
    for (size_t i = body.find('='); i != std::string_view::npos; i = body.find('=', i + 1))
    {
        if (i + 2 < body.size() && IsHexDigit(body[i + 1]) && IsHexDigit(body[i + 2]))
            continue;
        // A soft line break: "=", blanks the transport may have added, and the line end.
        size_t next = i + 1;
        while (next < body.size() && IsBlank(body[next]))
            ++next;
        if (next < body.size() && body[next] == '\r')
            ++next;
        if (next < body.size() && body[next] != '\n')
            return false;
    }
    return true;
}

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsCleanBase64(std::string_view body)
{
    size_t characters = 0;
    size_t padding = 0;
    for (char c : body)
    {
        if (c == '\r' || c == '\n' || IsBlank(c))
            continue;
        if (c == '=')
            ++padding;
        else if (!IsBase64Char(c) || padding > 0)
            return false;
        ++characters;
    }
    return padding <= 2 && characters % 4 == 0;
}
} // namespace

void CMimeText::EnsureLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

std::string CMimeText::Unfold(std::string_view raw)
{
    std::string value;
    value.reserve(raw.size());
    for (char c : raw)
        if (c != '\r' && c != '\n')
            value += c;
    return value;
}

std::string CMimeText::DecodeHeaderText(std::string_view value)
{
    EnsureLibrary();
    std::string text(value);
    const size_t start = text.find_first_not_of(" \t");
    text.erase(0, start == std::string::npos ? text.size() : start);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    // A NUL would cut the text short for GMime; it has no place in a header anyway.
    std::replace(text.begin(), text.end(), '\0', ' ');
    // Plain ASCII without encoded words is its own text: GMime's tokenising would only cost time
    // on long fields.
    if (text.find("=?") == std::string::npos &&
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    GText decoded(g_mime_utils_header_decode_text(nullptr, text.c_str()));
    return decoded ? std::string(decoded.get()) : text;
}

std::string CMimeText::EncodeHeaderText(std::string_view utf8)
{
    EnsureLibrary();
    const bool plain = std::all_of(
        utf8.begin(), utf8.end(),
        [](char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F; });
    if (plain && utf8.find("=?") == std::string_view::npos)
        return std::string(utf8);
    const std::string text(utf8);
    GText encoded(g_mime_utils_header_encode_text(nullptr, text.c_str(), nullptr));
    return encoded ? Unfold(encoded.get()) : text;
}

namespace
{
// Display names go out as UTF-8 words, the charset the sender's own text was read in; left to
// itself GMime labels each name with the smallest charset that holds it.
void WriteNamesAsUtf8(InternetAddressList* list)
{
    for (int index = 0; index < internet_address_list_length(list); ++index)
    {
        InternetAddress* address = internet_address_list_get_address(list, index);
        internet_address_set_charset(address, "utf-8");
        if (INTERNET_ADDRESS_IS_GROUP(address))
            WriteNamesAsUtf8(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
    }
}
} // namespace

std::string CMimeText::EncodeAddressText(std::string_view utf8)
{
    EnsureLibrary();
    const bool ascii = std::all_of(
        utf8.begin(), utf8.end(),
        [](char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F; });
    if (ascii)
        return std::string(utf8);
    const std::string text(utf8);
    InternetAddressList* list = internet_address_list_parse(nullptr, text.c_str());
    if (list == nullptr)
        return EncodeHeaderText(utf8);
    std::string encoded;
    WriteNamesAsUtf8(list);
    if (internet_address_list_length(list) > 0)
    {
        GText written(internet_address_list_to_string(list, nullptr, TRUE));
        if (written)
            encoded = Unfold(written.get());
    }
    g_object_unref(list);
    return encoded.empty() ? EncodeHeaderText(utf8) : encoded;
}

std::string CMimeText::FormatHeader(std::string_view name, std::string_view value)
{
    constexpr size_t kSoftLimit = 78;
    const std::string text = std::string(name) + ": " + Unfold(value);
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    // Each line ends before a blank, which starts the next line; the first line keeps the field
    // name and its colon, and every line keeps at least one character that is no blank. Every
    // byte is looked at a bounded number of times, so long values cost linear time.
    size_t lineStart = 0;
    while (text.size() - lineStart > kSoftLimit)
    {
        const size_t word = text.find_first_not_of(" \t", lineStart == 0 ? name.size() + 2 : lineStart + 1);
        if (word == std::string::npos)
            break;
        const size_t softEnd = lineStart + kSoftLimit;
        size_t cut = std::string::npos;
        for (size_t i = softEnd; i > word && cut == std::string::npos; --i)
            if (IsBlank(text[i]))
                cut = i;
        if (cut == std::string::npos)
            cut = text.find_first_of(" \t", std::max(word, softEnd) + 1);
        if (cut == std::string::npos)
            break;
        out.append(text, lineStart, cut - lineStart);
        out += "\r\n";
        lineStart = cut;
    }
    out.append(text, lineStart);
    out += "\r\n";
    return out;
}

bool CMimeText::IsFieldName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](char c)
                                        {
                                            const unsigned char u = static_cast<unsigned char>(c);
                                            return u > 32 && u < 127 && c != ':';
                                        });
}

std::string CMimeText::AsciiIdentifier(std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u > 32 && u < 127)
            out += c;
        else
        {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        }
    }
    return out;
}

bool CMimeText::IsValidMediaType(std::string_view value)
{
    const std::string type = Trimmed(SplitParameters(value).front());
    const size_t slash = type.find('/');
    if (slash == std::string::npos)
        return false;
    // Comments may stand around the subtype ("text/plain (body)").
    std::string subtype = type.substr(slash + 1);
    subtype = Trimmed(subtype.substr(0, subtype.find('(')));
    return IsToken(Trimmed(type.substr(0, slash))) && IsToken(subtype);
}

std::string CMimeText::ParameterText(std::string_view value, std::string_view name)
{
    const std::vector<std::string_view> pieces = SplitParameters(value);
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        const size_t equals = pieces[i].find('=');
        if (equals == std::string_view::npos || Lower(Trimmed(pieces[i].substr(0, equals))) != Lower(name))
            continue;
        std::string text = Trimmed(pieces[i].substr(equals + 1));
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        return text;
    }
    return {};
}

std::string CMimeText::WithCharsetParameter(std::string_view value, std::string_view charset)
{
    // The new charset stands right after the media type, before any parameter that a reader might
    // give up on; every spelling of the old one goes (repeats, RFC 2231 pieces, malformed ones).
    const std::vector<std::string_view> pieces = SplitParameters(value);
    std::string out(pieces.front());
    while (!out.empty() && IsBlank(out.back()))
        out.pop_back();
    out += "; charset=" + std::string(charset);
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        if (ParameterName(pieces[i]) == "charset")
            continue;
        out += ';';
        out += pieces[i];
    }
    return out;
}

std::u16string CMimeText::Utf8ToUtf16(std::string_view utf8)
{
    // No sequence gives more code units than it has bytes: written into room reserved once, then
    // cut to size; runs of ASCII are widened without decoding.
    std::u16string text(utf8.size(), u'\0');
    char16_t* write = text.data();
    size_t i = 0;
    while (i < utf8.size())
    {
        const size_t ascii = WidenAscii(utf8.substr(i), write);
        write += ascii;
        i += ascii;
        if (i == utf8.size())
            break;
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t point = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length != 0 && i + length <= utf8.size();
        for (size_t k = 1; valid && k < length; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        if (valid && (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)))
            valid = false;
        if (!valid)
        {
            *write++ = kReplacement;
            ++i;
            continue;
        }
        if (point >= 0x10000)
        {
            point -= 0x10000;
            *write++ = static_cast<char16_t>(0xD800 + (point >> 10));
            *write++ = static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        }
        else
            *write++ = static_cast<char16_t>(point);
        i += length;
    }
    text.resize(static_cast<size_t>(write - text.data()));
    return text;
}

std::string CMimeText::Utf16ToUtf8(std::u16string_view text)
{
    // Room for the longest form of each code unit (a surrogate pair needs four of its six), so
    // that ASCII text takes no more than its size.
    size_t room = 0;
    for (const char16_t unit : text)
        room += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    std::string utf8(room, '\0');
    char* write = utf8.data();
    for (size_t i = 0; i < text.size();)
    {
        const size_t ascii = NarrowAscii(text.substr(i), write);
        write += ascii;
        i += ascii;
        if (i == text.size())
            break;
        size_t units = 1;
        const char32_t point = CodePointAt(text, i, units);
        i += units;
        if (point < 0x800)
        {
            *write++ = static_cast<char>(0xC0 | (point >> 6));
            *write++ = static_cast<char>(0x80 | (point & 0x3F));
        }
        else if (point < 0x10000)
        {
            *write++ = static_cast<char>(0xE0 | (point >> 12));
            *write++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            *write++ = static_cast<char>(0x80 | (point & 0x3F));
        }
        else
        {
            *write++ = static_cast<char>(0xF0 | (point >> 18));
            *write++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            *write++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            *write++ = static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    utf8.resize(static_cast<size_t>(write - utf8.data()));
    return utf8;
}

namespace
{
// The position of the first line end that is not CR LF (a lone CR or LF); npos when none is.
template <class Char> size_t FirstBareLineEnd(std::basic_string_view<Char> text)
{
    const size_t size = text.size();
    if constexpr (std::is_same_v<Char, char16_t>)
    {
        // Only the CRs and LFs are looked at, found eight code units at a time.
        for (size_t i = FindEitherUnit(text, 0, u'\r', u'\n'); i != std::u16string_view::npos;
             i = FindEitherUnit(text, i + 2, u'\r', u'\n'))
            if (text[i] == u'\n' || i + 1 == size || text[i + 1] != u'\n')
                return i;
        return std::u16string_view::npos;
    }
    else
    {
        // From LF to LF with memchr: a line is sound when its LF follows a CR and no other CR
        // stands in it.
        size_t start = 0;
        while (start < size)
        {
            const void* found = std::memchr(text.data() + start, '\n', size - start);
            const size_t lineFeed =
                found == nullptr ? size : static_cast<size_t>(static_cast<const char*>(found) - text.data());
            const size_t end =
                found != nullptr && lineFeed > start && text[lineFeed - 1] == '\r' ? lineFeed - 1 : lineFeed;
            if (const void* cr = std::memchr(text.data() + start, '\r', end - start))
                return static_cast<size_t>(static_cast<const char*>(cr) - text.data());
            if (found == nullptr)
                return std::string_view::npos;
            if (end == lineFeed)
                return lineFeed;
            start = lineFeed + 1;
        }
        return std::string_view::npos;
    }
}

template <class Char> std::basic_string<Char> WithCrLf(std::basic_string_view<Char> text)
{
    const size_t bare = FirstBareLineEnd(text);
    if (bare == std::basic_string_view<Char>::npos)
        return std::basic_string<Char>(text);
    std::basic_string<Char> out;
    out.reserve(text.size() + text.size() / 32);
    out.append(text.substr(0, bare));
    for (size_t i = bare; i < text.size(); ++i)
    {
        if (text[i] == Char('\r'))
        {
            out += Char('\r');
            out += Char('\n');
            if (i + 1 < text.size() && text[i + 1] == Char('\n'))
                ++i;
        }
        else if (text[i] == Char('\n'))
        {
            out += Char('\r');
            out += Char('\n');
        }
        else
            out += text[i];
    }
    return out;
}
} // namespace

std::u16string CMimeText::ToCrLf(std::u16string_view text)
{
    return WithCrLf(text);
}

std::string CMimeText::ToCrLf(std::string_view text)
{
    return WithCrLf(text);
}

bool CMimeText::HasOnlyCrLf(std::u16string_view text)
{
    return FirstBareLineEnd(text) == std::u16string_view::npos;
}

bool CMimeText::HasOnlyCrLf(std::string_view text)
{
    return FirstBareLineEnd(text) == std::string_view::npos;
}

namespace
{
// The encoding that decoding undoes; DEFAULT for one whose bytes are the content as they are.
GMimeContentEncoding DecodedEncoding(std::string_view encoding)
{
    const std::string name = CMimeText::Lower(CMimeText::Unfold(encoding));
    const size_t start = name.find_first_not_of(" \t");
    const std::string trimmed = start == std::string::npos
                                    ? std::string()
                                    : name.substr(start, name.find_last_not_of(" \t") - start + 1);
    if (trimmed == "base64")
        return GMIME_CONTENT_ENCODING_BASE64;
    if (trimmed == "quoted-printable")
        return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    return GMIME_CONTENT_ENCODING_DEFAULT;
}
} // namespace

bool CMimeText::IsDecodedInTransfer(std::string_view encoding)
{
    return DecodedEncoding(encoding) != GMIME_CONTENT_ENCODING_DEFAULT;
}

std::string CMimeText::TransferDecode(std::string_view body, std::string_view encoding)
{
    EnsureLibrary();
    const GMimeContentEncoding kind = DecodedEncoding(encoding);
    if (kind == GMIME_CONTENT_ENCODING_DEFAULT)
        return std::string(body);
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, kind);
    std::string out(g_mime_encoding_outlen(&state, body.size()) + 16, '\0');
    const size_t written = g_mime_encoding_flush(&state, body.data(), body.size(), out.data());
    out.resize(written);
    return out;
}

bool CMimeText::IsCleanTransferEncoding(std::string_view body, std::string_view encoding)
{
    const std::string name = Lower(Trimmed(Unfold(encoding)));
    if (name.empty() || name == "7bit" || name == "8bit" || name == "binary")
        return true;
    if (name == "quoted-printable")
        return IsCleanQuotedPrintable(body);
    if (name == "base64")
        return IsCleanBase64(body);
    return false;
}

void CMimeText::EncodeQuotedPrintableTexts(const std::vector<std::string_view>& texts, CMimeOutput& out)
{
    CAppendedOutput put(out);
    const auto endLine = [&put](std::string_view line)
    {
        EncodeQuotedPrintableLine(line, put);
        put.Put("\r\n", 2);
    };
    // The start of a line that runs on into the next text.
    std::string carried;
    for (const std::string_view text : texts)
    {
        size_t start = 0;
        // A CR at the end of one text and an LF at the start of the next end a line together.
        if (!text.empty() && text.front() == '\n' && !carried.empty() && carried.back() == '\r')
        {
            carried.pop_back();
            endLine(carried);
            carried.clear();
            start = 1;
        }
        for (size_t cr = NextCrLf(text, start); cr != std::string_view::npos; cr = NextCrLf(text, start))
        {
            if (carried.empty())
                endLine(text.substr(start, cr - start));
            else
            {
                carried.append(text.substr(start, cr - start));
                endLine(carried);
                carried.clear();
            }
            start = cr + 2;
        }
        carried.append(text.substr(start));
    }
    EncodeQuotedPrintableLine(std::string_view(carried), put);
}

std::string CMimeText::TransferEncode(std::string_view bytes, std::string_view encoding)
{
    EnsureLibrary();
    if (Lower(encoding) != "base64")
        return EncodeQuotedPrintable(bytes);
    GMimeEncoding state;
    g_mime_encoding_init_encode(&state, GMIME_CONTENT_ENCODING_BASE64);
    std::string out(g_mime_encoding_outlen(&state, bytes.size()) + 16, '\0');
    const size_t written = g_mime_encoding_flush(&state, bytes.data(), bytes.size(), out.data());
    out.resize(written);
    return ToCrLf(out);
}

namespace
{
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

bool CMimeText::DecodePlainQuotedPrintable(std::string_view body, std::string& decoded,
                                           std::vector<std::pair<size_t, size_t>>& lineStarts)
{
    decoded.clear();
    lineStarts.clear();
    if (!body.empty() && IsBlank(body.back()))
        return false;
    decoded.reserve(body.size());
    lineStarts.emplace_back(0, 0);
    const size_t size = body.size();
    size_t i = 0;
    while (i < size)
    {
        size_t run = i;
        while (run < size && body[run] != '=' && body[run] != '\r' && body[run] != '\n')
            ++run;
        decoded.append(body.substr(i, run - i));
        i = run;
        if (i == size)
            break;
        if (body[i] == '\n' || i + 1 == size || (body[i] == '\r' && body[i + 1] != '\n'))
            return false;
        if (body[i] == '\r')
        {
            if (i > 0 && IsBlank(body[i - 1]))
                return false;
            decoded += "\r\n";
            i += 2;
            lineStarts.emplace_back(decoded.size(), i);
            continue;
        }
        if (i + 2 >= size)
            return false;
        if (body[i + 1] == '\r' && body[i + 2] == '\n')
        {
            i += 3;
            continue;
        }
        const int high = HexValue(body[i + 1]);
        const int low = HexValue(body[i + 2]);
        if (high < 0 || low < 0)
            return false;
        decoded += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return true;
}

bool CMimeText::HasDelimiterLine(std::string_view text, const std::vector<std::string>& boundaries)
{
    for (size_t i = text.find("--"); i != std::string_view::npos; i = text.find("--", i + 1))
    {
        if (i > 0 && text[i - 1] != '\n' && text[i - 1] != '\r')
            continue;
        for (const std::string& boundary : boundaries)
            if (text.substr(i + 2, boundary.size()) == boundary)
                return true;
    }
    return false;
}

bool CMimeText::GuessesCharset(std::string_view charset)
{
    if (IsUtf8Label(charset))
        return false;
    const std::string lower = Lower(charset);
    return charset.empty() || lower == "us-ascii" || lower == "ascii" || !IsKnownCharset(charset);
}

std::u16string CMimeText::CharsetToUtf16(std::string_view bytes, std::string_view charset)
{
    if (IsUtf8Label(charset))
        return Utf8ToUtf16(bytes);
    const bool guessed = GuessesCharset(charset);
    if (guessed && IsValidUtf8(bytes))
        return Utf8ToUtf16(bytes);
    if (guessed)
        return ConvertLeniently(bytes, "WINDOWS-1252");
    return ConvertLeniently(bytes, IconvName(charset).c_str());
}

namespace
{
// Whether 8-bit bytes read as Windows-1252 make plausible Western text: mostly ASCII letters,
// with an 8-bit letter or two here and there ("Grüße"). Text in a double-byte charset (Big5,
// GB 2312, Shift_JIS) or in another alphabet has its 8-bit bytes in long runs, and about as many
// of them as ASCII letters or more.
bool LooksLikeWindows1252Text(std::string_view bytes)
{
    constexpr size_t kLongRun = 4;
    size_t asciiLetters = 0;
    size_t eightBit = 0;
    size_t inLongRuns = 0;
    size_t run = 0;
    for (size_t i = 0; i <= bytes.size(); ++i)
    {
        const unsigned char c = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
        if (c >= 0x80)
        {
            ++eightBit;
            ++run;
            continue;
        }
        inLongRuns += run >= kLongRun ? run : 0;
        run = 0;
        asciiLetters += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0;
    }
    const bool manyEightBit = 3 * eightBit > asciiLetters + eightBit;
    const bool inRuns = 4 * inLongRuns > eightBit;
    return !(manyEightBit && inRuns);
}
} // namespace

bool CMimeText::DecodesCleanly(std::string_view bytes, std::string_view charset)
{
    if (IsUtf8Label(charset))
        return IsValidUtf8(bytes);
    const bool guessed = GuessesCharset(charset);
    if (guessed && IsValidUtf8(bytes))
        return true;
    // A guess that gives no plausible text would turn the bytes into lasting gibberish.
    if (guessed && !LooksLikeWindows1252Text(bytes))
        return false;
    bool clean = true;
    ConvertLeniently(bytes, guessed ? "WINDOWS-1252" : IconvName(charset).c_str(), &clean);
    return clean;
}

bool CMimeText::IsLatin1(std::string_view charset)
{
    if (charset.empty() || IsUtf8Label(charset))
        return false;
    const CSingleByteCharset* table = SingleByteCharset(IconvName(charset));
    return table != nullptr && table->keepsLatin1;
}

bool CMimeText::IsAsciiCompatible(std::string_view charset)
{
    const std::string name = Lower(IconvName(charset));
    for (std::string_view wide :
         {"utf-16", "utf16", "utf-32", "utf32", "ucs-2", "ucs2", "ucs-4", "ucs4", "unicode"})
        if (name.starts_with(wide))
            return false;
    return true;
}

bool CMimeText::IsKnownCharset(std::string_view charset)
{
    if (charset.empty())
        return false;
    if (IsUtf8Label(charset) || IsAlwaysConvertibleLabel(charset))
        return true;
    // Opening converters costs more than the answer: it is remembered per label.
    static std::mutex lock;
    static std::unordered_map<std::string, bool> known;
    const std::string label = Lower(charset);
    {
        std::lock_guard guard(lock);
        const auto found = known.find(label);
        if (found != known.end())
            return found->second;
    }
    const std::string name = IconvName(charset);
    const bool open = CIconv("UTF-16LE", name.c_str()).IsOpen() && CIconv(name.c_str(), "UTF-16LE").IsOpen();
    std::lock_guard guard(lock);
    if (known.size() < 256) // labels come from mail: the map must not grow without end
        known.emplace(label, open);
    return open;
}

bool CMimeText::Utf16ToCharset(std::u16string_view text, std::string_view charset, bool numericReferences,
                               std::string& bytes)
{
    bytes.clear();
    if (IsUtf8Label(charset))
    {
        bytes = Utf16ToUtf8(text);
        return true;
    }
    if (const CSingleByteCharset* table = SingleByteCharset(IconvName(charset)))
        return ToSingleByteCharset(text, *table, numericReferences, bytes);
    CIconv converter(IconvName(charset).c_str(), "UTF-16LE");
    if (!converter.IsOpen())
        return false;
    std::string input = ToUtf16LeBytes(text);
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[8192];
    while (true)
    {
        char* outPointer = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result =
            iconv(converter.Get(), inLeft > 0 ? &in : nullptr, &inLeft, &outPointer, &outLeft);
        bytes.append(buffer, outPointer);
        if (result != static_cast<size_t>(-1))
        {
            if (inLeft == 0)
            {
                // Flush a shift state (stateful charsets) and finish.
                outPointer = buffer;
                outLeft = sizeof buffer;
                iconv(converter.Get(), nullptr, nullptr, &outPointer, &outLeft);
                bytes.append(buffer, outPointer);
                return true;
            }
            continue;
        }
        if (errno == E2BIG)
            continue;
        if (!numericReferences)
            return false;
        const size_t unitIndex = (input.size() - inLeft) / 2;
        size_t units = 1;
        const char32_t point = CodePointAt(text, unitIndex, units);
        const std::u16string reference =
            Utf8ToUtf16("&#" + std::to_string(static_cast<unsigned long>(point)) + ";");
        std::string referenceBytes = ToUtf16LeBytes(reference);
        char* referenceIn = referenceBytes.data();
        size_t referenceLeft = referenceBytes.size();
        outPointer = buffer;
        outLeft = sizeof buffer;
        if (iconv(converter.Get(), &referenceIn, &referenceLeft, &outPointer, &outLeft) ==
            static_cast<size_t>(-1))
            return false;
        bytes.append(buffer, outPointer);
        in += units * 2;
        inLeft -= units * 2;
    }
}

std::string CMimeText::Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool CMimeText::EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && Lower(a) == Lower(b);
}

bool CMimeText::IsPlainSevenBitLine(std::string_view line)
{
    return IsPlainSevenBit(line);
}

bool CMimeText::IsEightBitLine(std::string_view line)
{
    return std::memchr(line.data(), '\0', line.size()) == nullptr &&
           std::memchr(line.data(), '\r', line.size()) == nullptr;
}

bool CMimeText::IsEightBitLines(std::string_view bytes, size_t maxLine)
{
    // CR LF lines, which FirstBareLineEnd finds with memchr; then their lengths from LF to LF
    // and no NUL anywhere.
    if (FirstBareLineEnd(bytes) != std::string_view::npos ||
        std::memchr(bytes.data(), '\0', bytes.size()) != nullptr)
        return false;
    for (size_t start = 0; start < bytes.size();)
    {
        const void* found = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
        if (found == nullptr)
            return bytes.size() - start <= maxLine;
        const size_t lineFeed = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
        if (lineFeed - 1 - start > maxLine)
            return false;
        start = lineFeed + 1;
    }
    return true;
}

bool CMimeText::IsSevenBitLines(std::string_view bytes, size_t maxLine)
{
    // Line by line from LF to LF: every line but the last ends with CR LF and holds no other CR,
    // no NUL and no 8-bit byte.
    for (size_t start = 0; start < bytes.size();)
    {
        const void* found = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
        const size_t lineFeed = found == nullptr
                                    ? bytes.size()
                                    : static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
        size_t end = lineFeed;
        if (found != nullptr)
        {
            if (lineFeed == start || bytes[lineFeed - 1] != '\r')
                return false;
            --end;
        }
        if (end - start > maxLine)
            return false;
        if (!IsPlainSevenBit(bytes.substr(start, end - start)))
            return false;
        start = lineFeed + 1;
    }
    return true;
}
