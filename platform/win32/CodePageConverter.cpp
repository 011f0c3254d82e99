#include "platform/win32/CodePageConverter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace
{
constexpr char16_t kReplacementCharacter = u'\uFFFD';
constexpr char16_t kEscapedByteBase = 0xDC00; // a path byte b >= 0x80 is carried as U+DC00 + b

static_assert(std::endian::native == std::endian::little, "UTF-16 strings are handled as UTF-16LE");

std::string IconvName(UINT codePage)
{
    if (codePage == CP_UTF8)
        return "UTF-8";
    return "CP" + std::to_string(codePage);
}

bool IsDoubleByteCodePage(UINT codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

// Code pages whose first 128 characters are ASCII. (Some double-byte ones put a currency sign on
// the backslash.)
bool KeepsAscii(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == 874 || (codePage >= 1250 && codePage <= 1258);
}

// ASCII text is the same in UTF-16 and in a code page that keeps ASCII, and most text that the
// registry, the rules and the directory hold is ASCII: it is copied unit by unit, without the
// converter, whose every call costs more than the copy of a short text.
template <class Output, class Input> bool CopyAscii(const Input& text, Output& output)
{
    using Unit = std::make_unsigned_t<typename Input::value_type>;
    if (!std::all_of(text.begin(), text.end(), [](auto unit) { return static_cast<Unit>(unit) < 0x80; }))
        return false;
    output.assign(text.begin(), text.end());
    return true;
}

// UTF-8 and Windows-1252 (the system code page of a default installation) are converted here
// without iconv: its first converter of a process loads the C library's module for UTF-16 and the
// code page's own, which costs a process that filters one message more than all of its text.
constexpr UINT kWindows1252 = 1252;

// The characters of the Windows-1252 bytes 0x80 to 0x9F; 0 where the byte is undefined. Every
// other byte is the character of the same number.
constexpr std::array<char16_t, 32> kWindows1252C1 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsNativeCodePage(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == kWindows1252;
}

bool IsUndefinedIn1252(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F && kWindows1252C1[byte - 0x80] == 0;
}

// The Windows-1252 byte of the character, or none.
std::optional<char> Windows1252Byte(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    const auto found = std::find(kWindows1252C1.begin(), kWindows1252C1.end(), unit);
    if (unit != 0 && found != kWindows1252C1.end())
        return static_cast<char>(0x80 + (found - kWindows1252C1.begin()));
    return std::nullopt;
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character of the well-formed UTF-8 sequence at the position and its length; length 0 when
// the sequence is ill-formed or cut off (overlong forms, surrogates and characters above U+10FFFF
// are ill-formed, as for iconv).
std::size_t DecodeUtf8(const unsigned char* at, const unsigned char* end, char32_t& character)
{
    const unsigned char lead = *at;
    if (lead < 0x80)
    {
        character = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || static_cast<std::size_t>(end - at) < length || at[1] < low || at[1] > high)
        return 0;
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t next = 1; next < length; ++next)
    {
        if (!IsContinuation(at[next]))
            return 0;
        value = (value << 6) | (at[next] & 0x3F);
    }
    character = value;
    return length;
}

void AppendUtf16(std::u16string& output, char32_t character)
{
    if (character < 0x10000)
    {
        output.push_back(static_cast<char16_t>(character));
        return;
    }
    character -= 0x10000;
    output.push_back(static_cast<char16_t>(0xD800 + (character >> 10)));
    output.push_back(static_cast<char16_t>(0xDC00 + (character & 0x3FF)));
}

void AppendUtf8(std::string& output, char32_t character)
{
    if (character < 0x80)
    {
        output.push_back(static_cast<char>(character));
        return;
    }
    if (character < 0x800)
    {
        output.push_back(static_cast<char>(0xC0 | (character >> 6)));
    }
    else
    {
        if (character < 0x10000)
        {
            output.push_back(static_cast<char>(0xE0 | (character >> 12)));
        }
        else
        {
            output.push_back(static_cast<char>(0xF0 | (character >> 18)));
            output.push_back(static_cast<char>(0x80 | ((character >> 12) & 0x3F)));
        }
        output.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    }
    output.push_back(static_cast<char>(0x80 | (character & 0x3F)));
}

// Decodes UTF-8; for an ill-formed sequence onInvalid(position, end) appends its replacement and
// returns how many bytes to skip.
template <class OnInvalid>
void DecodeUtf8Text(std::string_view text, std::u16string& output, OnInvalid onInvalid)
{
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = at + text.size();
    output.reserve(output.size() + text.size());
    while (at < end)
    {
        char32_t character = 0;
        std::size_t length = DecodeUtf8(at, end, character);
        if (length != 0)
            AppendUtf16(output, character);
        else
            length = std::max<std::size_t>(
                1, onInvalid(reinterpret_cast<const char*>(at), reinterpret_cast<const char*>(end)));
        at += std::min(length, static_cast<std::size_t>(end - at));
    }
}

// Encodes UTF-16 as UTF-8; onInvalid(unit) appends the replacement of a lone surrogate.
template <class OnInvalid>
void EncodeUtf8Text(std::u16string_view text, std::string& output, OnInvalid onInvalid)
{
    output.reserve(output.size() + text.size());
    for (std::size_t at = 0; at < text.size(); ++at)
    {
        const char16_t unit = text[at];
        if (unit < 0xD800 || unit > 0xDFFF)
            AppendUtf8(output, unit);
        else if (unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF)
        {
            AppendUtf8(output, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[at + 1] - 0xDC00));
            ++at;
        }
        else
            onInvalid(unit);
    }
}

// Undefined bytes keep their value, as Windows converts them without MB_ERR_INVALID_CHARS.
std::u16string Windows1252ToWide(std::string_view text)
{
    std::u16string output;
    output.reserve(text.size());
    for (const char byte : text)
    {
        const auto value = static_cast<unsigned char>(byte);
        const char16_t mapped = value >= 0x80 && value <= 0x9F ? kWindows1252C1[value - 0x80] : value;
        output.push_back(mapped != 0 ? mapped : value);
    }
    return output;
}

std::string WideToWindows1252(std::u16string_view text)
{
    std::string output;
    output.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at)
    {
        const char16_t unit = text[at];
        if (const std::optional<char> byte = Windows1252Byte(unit))
            output.push_back(*byte);
        else if (unit >= 0x80 && unit <= 0xFF && IsUndefinedIn1252(static_cast<unsigned char>(unit)))
            output.push_back(static_cast<char>(unit));
        else
        {
            output.push_back('?');
            // A character outside the code page that is a surrogate pair stands for one "?".
            if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
                text[at + 1] <= 0xDFFF)
                ++at;
        }
    }
    return output;
}

// The MIME charsets converted here, by their usual names.
enum class NativeCharset
{
    None,
    Utf8,
    Ascii,
    Latin1,
    Windows1252
};

NativeCharset NativeCharsetOf(const std::string& charset)
{
    std::string name(charset);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; });
    if (name == "utf-8" || name == "utf8")
        return NativeCharset::Utf8;
    if (name == "us-ascii" || name == "ascii")
        return NativeCharset::Ascii;
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1")
        return NativeCharset::Latin1;
    if (name == "windows-1252" || name == "cp1252")
        return NativeCharset::Windows1252;
    return NativeCharset::None;
}

// Strict: false for text that is not valid in the charset (a byte that Windows-1252 leaves
// undefined, as iconv refuses it).
bool NativeCharsetToWide(std::string_view text, NativeCharset charset, std::u16string& wide)
{
    wide.clear();
    switch (charset)
    {
    case NativeCharset::Utf8:
    {
        bool valid = true;
        DecodeUtf8Text(text, wide,
                       [&](const char*, const char*) -> std::size_t
                       {
                           valid = false;
                           return text.size(); // nothing more is read
                       });
        return valid;
    }
    case NativeCharset::Ascii:
        return CopyAscii(text, wide);
    case NativeCharset::Latin1:
        wide.assign(text.begin(), text.end());
        std::transform(text.begin(), text.end(), wide.begin(),
                       [](char byte) { return static_cast<char16_t>(static_cast<unsigned char>(byte)); });
        return true;
    case NativeCharset::Windows1252:
        if (std::any_of(text.begin(), text.end(),
                        [](char byte) { return IsUndefinedIn1252(static_cast<unsigned char>(byte)); }))
            return false;
        wide = Windows1252ToWide(text);
        return true;
    case NativeCharset::None:
        break;
    }
    return false;
}

// An iconv descriptor that closes itself.
class CIconv
{
public:
    CIconv(const std::string& to, const std::string& from) : m_handle(iconv_open(to.c_str(), from.c_str())) {}
    ~CIconv()
    {
        if (IsValid())
            iconv_close(m_handle);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    bool IsValid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_handle; }
    void Reset() const { iconv(m_handle, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_handle;
};

enum class Direction
{
    ToWide,
    FromWide
};

// Each thread keeps its own converters, so no lock is needed around their shift state.
CIconv& Converter(UINT codePage, Direction direction)
{
    thread_local std::map<std::pair<UINT, Direction>, std::unique_ptr<CIconv>> cache;
    auto& slot = cache[{codePage, direction}];
    if (!slot)
    {
        const std::string name = IconvName(codePage);
        slot = direction == Direction::ToWide ? std::make_unique<CIconv>("UTF-16LE", name)
                                              : std::make_unique<CIconv>(name, "UTF-16LE");
    }
    slot->Reset();
    return *slot;
}

// Appends what the converter still holds back. Some code pages (1255, 1258) keep the last
// character until they know no combining mark follows; without this it would be lost.
template <class Output> void Flush(CIconv& converter, Output& output)
{
    using Unit = typename Output::value_type;
    std::array<char, 64> chunk;
    for (;;)
    {
        char* out = chunk.data();
        std::size_t outLeft = chunk.size();
        const std::size_t result = iconv(converter.Get(), nullptr, nullptr, &out, &outLeft);
        const int error = errno;
        output.append(reinterpret_cast<const Unit*>(chunk.data()), (chunk.size() - outLeft) / sizeof(Unit));
        if (result != static_cast<std::size_t>(-1) || error != E2BIG)
            return;
    }
}

// Runs the converter over the input; calls onInvalid(input position) for an input unit that
// cannot be converted, which appends a replacement and returns how many input bytes to skip.
template <class Output, class OnInvalid>
void Convert(CIconv& converter, const char* input, std::size_t inputSize, Output& output, OnInvalid onInvalid)
{
    using Unit = typename Output::value_type;
    std::array<char, 4096> chunk;
    char* in = const_cast<char*>(input);
    std::size_t inLeft = inputSize;
    while (inLeft > 0)
    {
        char* out = chunk.data();
        std::size_t outLeft = chunk.size();
        const std::size_t result = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        const int error = errno;
        const std::size_t produced = chunk.size() - outLeft;
        output.append(reinterpret_cast<const Unit*>(chunk.data()), produced / sizeof(Unit));
        if (result != static_cast<std::size_t>(-1))
            break;
        if (error == E2BIG)
            continue;
        // EILSEQ or EINVAL (a sequence cut off at the end): what came before the bad unit goes out
        // first, then its replacement, and the converter starts afresh after it.
        Flush(converter, output);
        const std::size_t skip = std::min(inLeft, onInvalid(in));
        in += skip;
        inLeft -= skip;
        converter.Reset();
    }
    Flush(converter, output);
}

// Converts one byte alone with a converter to UTF-16 (started afresh): errno EILSEQ when the
// code page does not define it, EINVAL when it waits for a trail byte. One converter serves a
// whole table, as opening one costs far more than a conversion.
bool ConvertsAlone(const CIconv& converter, unsigned char byte, int& error)
{
    if (!converter.IsValid())
        return false;
    converter.Reset();
    char input = static_cast<char>(byte);
    char* in = &input;
    std::size_t inLeft = 1;
    std::array<char, 16> output;
    char* out = output.data();
    std::size_t outLeft = output.size();
    if (iconv(converter.Get(), &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1))
        return true;
    error = errno;
    return false;
}

// The bytes a single-byte code page leaves undefined (Windows-1252: 0x81, 0x8D, 0x8F, 0x90, 0x9D).
using ByteSet = std::array<bool, 256>;

ByteSet BuildUndefinedBytes(UINT codePage)
{
    ByteSet undefined{};
    if (codePage == CP_UTF8 || IsDoubleByteCodePage(codePage))
        return undefined;
    if (codePage == kWindows1252)
    {
        for (int byte = 0x80; byte < 256; ++byte)
            undefined[byte] = IsUndefinedIn1252(static_cast<unsigned char>(byte));
        return undefined;
    }
    const CIconv converter("UTF-16LE", IconvName(codePage));
    for (int byte = 0x80; byte < 256; ++byte)
    {
        int error = 0;
        undefined[byte] =
            !ConvertsAlone(converter, static_cast<unsigned char>(byte), error) && error == EILSEQ;
    }
    return undefined;
}

// Tables are built once per code page and never removed or moved; the last one a thread used
// stays at hand without the lock, as every comparison of the rule model asks for one.
template <class Table, Table (*Build)(UINT)> const Table& TableFor(UINT codePage)
{
    thread_local UINT lastCodePage = 0;
    thread_local const Table* lastTable = nullptr;
    if (lastTable != nullptr && lastCodePage == codePage)
        return *lastTable;
    static std::mutex mutex;
    static std::map<UINT, Table> tables;
    const Table* table = nullptr;
    {
        std::lock_guard lock(mutex);
        auto found = tables.find(codePage);
        if (found != tables.end())
            table = &found->second;
    }
    if (table == nullptr)
    {
        // Built outside the lock: building a compare table converts text, which asks for the
        // undefined bytes of the same code page.
        Table built = Build(codePage);
        std::lock_guard lock(mutex);
        table = &tables.emplace(codePage, std::move(built)).first->second;
    }
    lastCodePage = codePage;
    lastTable = table;
    return *table;
}

std::size_t Utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

char16_t UnitAt(const char* at)
{
    char16_t unit = 0;
    std::memcpy(&unit, at, sizeof(unit));
    return unit;
}

// How many bytes an ill-formed UTF-8 sequence at the position takes, as far as its continuation
// bytes go.
std::size_t IllFormedUtf8Length(const char* at, const char* end)
{
    std::size_t length = 1;
    const std::size_t expected = Utf8SequenceLength(static_cast<unsigned char>(*at));
    while (length < expected && at + length < end && (static_cast<unsigned char>(at[length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// Lower case of the letters of the alphabets that single-byte code pages hold: Latin-1,
// Latin Extended-A, the Vietnamese letters of Latin Extended-B, Greek and Cyrillic.
char16_t ToLowerLetter(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178)
    {
        // Latin Extended-A pairs upper and lower case as even/odd, except 0x139-0x148 and
        // 0x179-0x17E, which pair as odd/even.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool isUpper = oddUpper ? (c % 2 == 1) : (c % 2 == 0);
        return isUpper ? static_cast<char16_t>(c + 1) : c;
    }
    if (c == 0x178)
        return 0xFF;
    if (c == 0x1A0 || c == 0x1AF) // O and U with horn (Windows-1258)
        return static_cast<char16_t>(c + 1);
    if ((c >= 0x391 && c <= 0x3AB && c != 0x3A2))
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 0x50);
    if (c >= 0x490 && c <= 0x4BF && c % 2 == 0)
        return static_cast<char16_t>(c + 1);
    return c;
}

// How the code page's characters compare: what each single byte folds to, and which bytes
// start a two-byte character.
struct CompareTable
{
    std::array<unsigned char, 256> fold{};
    std::array<bool, 256> lead{};
};

// The lower-case byte of a single-byte letter of the code page; the byte itself otherwise.
unsigned char FoldedByte(unsigned char byte, UINT codePage)
{
    const char single = static_cast<char>(byte);
    const std::u16string wide = ConvertToWide(std::string_view(&single, 1), codePage);
    if (wide.size() != 1)
        return byte;
    const char16_t lower = ToLowerLetter(wide[0]);
    if (lower == wide[0])
        return byte;
    const std::string back = ConvertFromWide(std::u16string(1, lower), codePage);
    return back.size() == 1 && back != "?" ? static_cast<unsigned char>(back[0]) : byte;
}

// Folds the bytes 0x80 to 0xFF with one conversion each way, which costs a 128th of a conversion
// per byte. Only where byte and character correspond one to one: not for double-byte code pages,
// nor for 1255 and 1258, whose converters combine and split characters. False when it could not.
bool FoldHighBytesAtOnce(UINT codePage, CompareTable& table)
{
    if (IsDoubleByteCodePage(codePage) || codePage == 1255 || codePage == 1258)
        return false;
    std::string high;
    for (int byte = 0x80; byte < 256; ++byte)
        high.push_back(static_cast<char>(byte));
    const std::u16string wide = ConvertToWide(high, codePage);
    if (wide.size() != high.size())
        return false;
    std::u16string lower(wide);
    std::transform(lower.begin(), lower.end(), lower.begin(), ToLowerLetter);
    const std::string back = ConvertFromWide(lower, codePage);
    if (back.size() != high.size())
        return false;
    for (std::size_t at = 0; at < high.size(); ++at)
        if (lower[at] != wide[at] && back[at] != '?')
            table.fold[0x80 + at] = static_cast<unsigned char>(back[at]);
    return true;
}

CompareTable BuildCompareTable(UINT codePage)
{
    CompareTable table;
    for (int byte = 0; byte < 256; ++byte)
        table.fold[byte] = static_cast<unsigned char>(byte);
    for (int byte = 'A'; byte <= 'Z'; ++byte)
        table.fold[byte] = static_cast<unsigned char>(byte + 0x20);
    if (codePage == CP_UTF8)
        return table;
    if (IsDoubleByteCodePage(codePage))
    {
        const CIconv converter("UTF-16LE", IconvName(codePage));
        for (int byte = 0x80; byte < 256; ++byte)
        {
            int error = 0;
            table.lead[byte] =
                !ConvertsAlone(converter, static_cast<unsigned char>(byte), error) && error == EINVAL;
        }
    }
    if (FoldHighBytesAtOnce(codePage, table))
        return table;
    for (int byte = 0x80; byte < 256; ++byte)
        if (!table.lead[byte])
            table.fold[byte] = FoldedByte(static_cast<unsigned char>(byte), codePage);
    return table;
}

// The character at the position as a number (lead byte high, trail byte low for two-byte
// characters, which are never folded), and how many bytes it takes.
unsigned NextCharacter(const unsigned char* at, const CompareTable& table, bool foldCase, std::size_t& length)
{
    if (table.lead[at[0]] && at[1] != 0)
    {
        length = 2;
        return (unsigned{at[0]} << 8) | at[1];
    }
    length = 1;
    return foldCase ? table.fold[at[0]] : at[0];
}
} // namespace

bool IsCodePageAvailable(UINT codePage)
{
    return codePage != CP_ACP &&
           (IsNativeCodePage(codePage) || CIconv("UTF-16LE", IconvName(codePage)).IsValid());
}

std::u16string ConvertToWide(std::string_view text, UINT codePage)
{
    std::u16string result;
    if (text.empty() || codePage == CP_ACP || (KeepsAscii(codePage) && CopyAscii(text, result)))
        return result;
    if (codePage == kWindows1252)
        return Windows1252ToWide(text);
    if (codePage == CP_UTF8)
    {
        DecodeUtf8Text(text, result,
                       [&](const char* at, const char* end) -> std::size_t
                       {
                           result.push_back(kReplacementCharacter);
                           return IllFormedUtf8Length(at, end);
                       });
        return result;
    }
    CIconv& converter = Converter(codePage, Direction::ToWide);
    if (!converter.IsValid())
        return result;
    const char* end = text.data() + text.size();
    Convert(converter, text.data(), text.size(), result,
            [&](const char* at) -> std::size_t
            {
                if (codePage != CP_UTF8)
                {
                    result.push_back(static_cast<char16_t>(static_cast<unsigned char>(*at)));
                    return 1;
                }
                result.push_back(kReplacementCharacter);
                return IllFormedUtf8Length(at, end);
            });
    return result;
}

std::string ConvertFromWide(std::u16string_view text, UINT codePage)
{
    std::string result;
    if (text.empty() || codePage == CP_ACP || (KeepsAscii(codePage) && CopyAscii(text, result)))
        return result;
    if (codePage == kWindows1252)
        return WideToWindows1252(text);
    if (codePage == CP_UTF8)
    {
        EncodeUtf8Text(text, result, [&](char16_t) { result += "\xEF\xBF\xBD"; });
        return result;
    }
    CIconv& converter = Converter(codePage, Direction::FromWide);
    if (!converter.IsValid())
        return result;
    const ByteSet& undefined = TableFor<ByteSet, BuildUndefinedBytes>(codePage);
    const char* begin = reinterpret_cast<const char*>(text.data());
    const std::size_t byteCount = text.size() * sizeof(char16_t);
    const char* end = begin + byteCount;
    Convert(converter, begin, byteCount, result,
            [&](const char* at) -> std::size_t
            {
                const char16_t unit = UnitAt(at);
                if (unit >= 0x80 && unit <= 0xFF && undefined[unit])
                {
                    result += static_cast<char>(unit);
                    return sizeof(char16_t);
                }
                result += codePage == CP_UTF8 ? "\xEF\xBF\xBD" : "?";
                // A character outside the code page that is a surrogate pair stands for one "?".
                if (IsHighSurrogate(unit) && at + 2 * sizeof(char16_t) <= end &&
                    IsLowSurrogate(UnitAt(at + sizeof(char16_t))))
                    return 2 * sizeof(char16_t);
                return sizeof(char16_t);
            });
    return result;
}

bool ConvertCharsetToWide(std::string_view text, const std::string& charset, std::u16string& wide)
{
    if (const NativeCharset native = NativeCharsetOf(charset); native != NativeCharset::None)
        return NativeCharsetToWide(text, native, wide);
    CIconv converter("UTF-16LE", charset);
    if (!converter.IsValid())
        return false;
    wide.clear();
    bool valid = true;
    Convert(converter, text.data(), text.size(), wide,
            [&valid, &text](const char*)
            {
                valid = false;
                return text.size();
            });
    return valid;
}

std::u16string FileSystemPathToWide(std::string_view path)
{
    std::u16string result;
    if (path.empty() || CopyAscii(path, result))
        return result;
    DecodeUtf8Text(path, result,
                   [&](const char* at, const char*) -> std::size_t
                   {
                       // Only bytes of 0x80 and above can fail to be UTF-8.
                       result.push_back(
                           static_cast<char16_t>(kEscapedByteBase + static_cast<unsigned char>(*at)));
                       return 1;
                   });
    return result;
}

std::string WideToFileSystemPath(std::u16string_view path)
{
    std::string result;
    if (path.empty() || CopyAscii(path, result))
        return result;
    EncodeUtf8Text(path, result,
                   [&](char16_t unit)
                   {
                       if (unit >= kEscapedByteBase + 0x80 && unit <= kEscapedByteBase + 0xFF)
                           result += static_cast<char>(unit - kEscapedByteBase);
                       else
                           result += "\xEF\xBF\xBD";
                   });
    return result;
}

std::string LowerCaseInCodePage(std::string_view text, UINT codePage)
{
    const CompareTable& table = TableFor<CompareTable, BuildCompareTable>(codePage);
    std::string result(text);
    for (std::size_t at = 0; at < result.size(); ++at)
    {
        const auto byte = static_cast<unsigned char>(result[at]);
        if (table.lead[byte] && at + 1 < result.size())
            ++at; // a two-byte character stays as it is
        else
            result[at] = static_cast<char>(table.fold[byte]);
    }
    return result;
}

int CompareInCodePage(const char* first, const char* second, UINT codePage, bool foldCase)
{
    const CompareTable& table = TableFor<CompareTable, BuildCompareTable>(codePage);
    const auto* a = reinterpret_cast<const unsigned char*>(first);
    const auto* b = reinterpret_cast<const unsigned char*>(second);
    while (true)
    {
        std::size_t lengthA = 0;
        std::size_t lengthB = 0;
        const unsigned left = NextCharacter(a, table, foldCase, lengthA);
        const unsigned right = NextCharacter(b, table, foldCase, lengthB);
        if (left != right)
            return left < right ? -1 : 1;
        if (left == 0)
            return 0;
        a += lengthA;
        b += lengthB;
    }
}
