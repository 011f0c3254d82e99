#include "platform/cdo/MimeText.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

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

bool IsValidUtf8(std::string_view bytes)
{
    return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr) != FALSE;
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

// Converts with iconv, leniently: a byte that does not convert becomes U+FFFD.
std::u16string ConvertLeniently(std::string_view bytes, const char* from)
{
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
    constexpr size_t kHardLimit = 998;
    std::string rest = std::string(name) + ": " + Unfold(value);
    std::string out;
    const size_t minimum = name.size() + 2;
    size_t lineStartMin = minimum; // no break inside the field name on the first line
    while (rest.size() > kSoftLimit)
    {
        size_t cut = std::string::npos;
        for (size_t i = std::min(kSoftLimit, rest.size() - 1); i > lineStartMin; --i)
            if (rest[i] == ' ' || rest[i] == '\t')
            {
                cut = i;
                break;
            }
        if (cut == std::string::npos)
        {
            const size_t next = rest.find_first_of(" \t", kSoftLimit);
            cut = next != std::string::npos && next <= kHardLimit ? next : std::min(kHardLimit, rest.size());
            if (cut == rest.size())
                break;
        }
        out.append(rest, 0, cut);
        out += "\r\n";
        rest.erase(0, cut);
        if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t'))
            rest.insert(0, " "); // a hard break needs a blank to stay a continuation line
        lineStartMin = 1;
    }
    out += rest;
    out += "\r\n";
    return out;
}

std::u16string CMimeText::Utf8ToUtf16(std::string_view utf8)
{
    std::u16string text;
    text.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size())
    {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        char32_t point = length == 1   ? lead
                         : length == 2 ? lead & 0x1F
                         : length == 3 ? lead & 0x0F
                                       : lead & 0x07;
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
            text += kReplacement;
            ++i;
            continue;
        }
        if (point >= 0x10000)
        {
            point -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (point >> 10));
            text += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        }
        else
            text += static_cast<char16_t>(point);
        i += length;
    }
    return text;
}

std::string CMimeText::Utf16ToUtf8(std::u16string_view text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (size_t i = 0; i < text.size();)
    {
        size_t units = 1;
        const char32_t point = CodePointAt(text, i, units);
        i += units;
        if (point < 0x80)
            utf8 += static_cast<char>(point);
        else if (point < 0x800)
        {
            utf8 += static_cast<char>(0xC0 | (point >> 6));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        }
        else if (point < 0x10000)
        {
            utf8 += static_cast<char>(0xE0 | (point >> 12));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        }
        else
        {
            utf8 += static_cast<char>(0xF0 | (point >> 18));
            utf8 += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return utf8;
}

std::u16string CMimeText::ToCrLf(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == u'\r')
        {
            out += u"\r\n";
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        }
        else if (text[i] == u'\n')
            out += u"\r\n";
        else
            out += text[i];
    }
    return out;
}

std::string CMimeText::ToCrLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r')
        {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
        else if (text[i] == '\n')
            out += "\r\n";
        else
            out += text[i];
    }
    return out;
}

std::string CMimeText::TransferDecode(std::string_view body, std::string_view encoding)
{
    EnsureLibrary();
    const std::string name = Lower(Unfold(encoding));
    const size_t start = name.find_first_not_of(" \t");
    const std::string trimmed = start == std::string::npos
                                    ? std::string()
                                    : name.substr(start, name.find_last_not_of(" \t") - start + 1);
    GMimeContentEncoding kind = GMIME_CONTENT_ENCODING_DEFAULT;
    if (trimmed == "base64")
        kind = GMIME_CONTENT_ENCODING_BASE64;
    else if (trimmed == "quoted-printable")
        kind = GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    else
        return std::string(body);
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, kind);
    std::string out(g_mime_encoding_outlen(&state, body.size()) + 16, '\0');
    const size_t written = g_mime_encoding_flush(&state, body.data(), body.size(), out.data());
    out.resize(written);
    return out;
}

std::string CMimeText::TransferEncode(std::string_view bytes, std::string_view encoding)
{
    EnsureLibrary();
    const bool base64 = Lower(encoding) == "base64";
    std::string input;
    if (!base64)
    {
        // The encoder breaks lines at LF; a CR before it would be written as "=0D".
        input.reserve(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
                input += bytes[i];
        bytes = input;
    }
    GMimeEncoding state;
    g_mime_encoding_init_encode(&state, base64 ? GMIME_CONTENT_ENCODING_BASE64
                                               : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    std::string out(g_mime_encoding_outlen(&state, bytes.size()) + 16, '\0');
    const size_t written = g_mime_encoding_flush(&state, bytes.data(), bytes.size(), out.data());
    out.resize(written);
    return ToCrLf(out);
}

std::u16string CMimeText::CharsetToUtf16(std::string_view bytes, std::string_view charset)
{
    if (IsUtf8Label(charset))
        return Utf8ToUtf16(bytes);
    const std::string lower = Lower(charset);
    const bool unknown =
        charset.empty() || lower == "us-ascii" || lower == "ascii" || !IsKnownCharset(charset);
    if (unknown && IsValidUtf8(bytes))
        return Utf8ToUtf16(bytes);
    if (unknown)
        return ConvertLeniently(bytes, "WINDOWS-1252");
    return ConvertLeniently(bytes, IconvName(charset).c_str());
}

bool CMimeText::IsKnownCharset(std::string_view charset)
{
    if (charset.empty())
        return false;
    if (IsUtf8Label(charset))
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

bool CMimeText::IsSevenBitLines(std::string_view bytes, size_t maxLine)
{
    size_t lineLength = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0 || c >= 0x80)
            return false;
        if (c == '\r')
        {
            if (i + 1 >= bytes.size() || bytes[i + 1] != '\n')
                return false;
            continue;
        }
        if (c == '\n')
        {
            if (i == 0 || bytes[i - 1] != '\r')
                return false;
            lineLength = 0;
            continue;
        }
        if (++lineLength > maxLine)
            return false;
    }
    return true;
}
