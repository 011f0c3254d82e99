#include "platform/win32/CodePage.h"

#include "platform/registry/Registry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace
{
constexpr UINT kDefaultSystemCodePage = 1252;
constexpr char16_t kReplacementCharacter = u'\uFFFD';

static_assert(std::endian::native == std::endian::little, "UTF-16 strings are handled as UTF-16LE");

// Where the system code page comes from; the one place to change when it becomes configurable.
UINT ReadSystemCodePage()
{
    return kDefaultSystemCodePage;
}

UINT Resolve(UINT codePage)
{
    return codePage == CP_ACP ? GetACP() : codePage;
}

std::string IconvName(UINT codePage)
{
    if (codePage == CP_UTF8)
        return "UTF-8";
    return "CP" + std::to_string(codePage);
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
        // EILSEQ or EINVAL (a sequence cut off at the end): replace and go on.
        const std::size_t skip = std::min(inLeft, onInvalid(in));
        in += skip;
        inLeft -= skip;
        converter.Reset();
    }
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

// Lower case of the letters of the alphabets that single-byte code pages hold: Latin-1,
// Latin Extended-A, Greek and Cyrillic.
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

bool IsDoubleByteCodePage(UINT codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

// How the code page's characters compare: what each single byte folds to, and which bytes
// start a two-byte character.
struct CompareTable
{
    std::array<unsigned char, 256> fold{};
    std::array<bool, 256> lead{};
};

// A byte that the code page cannot convert on its own, because it waits for a trail byte.
bool IsLeadByte(unsigned char byte, UINT codePage)
{
    CIconv converter("UTF-16LE", IconvName(codePage));
    if (!converter.IsValid())
        return false;
    char input = static_cast<char>(byte);
    char* in = &input;
    std::size_t inLeft = 1;
    std::array<char, 8> output;
    char* out = output.data();
    std::size_t outLeft = output.size();
    return iconv(converter.Get(), &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) &&
           errno == EINVAL;
}

// The lower-case byte of a single-byte letter of the code page; the byte itself otherwise.
unsigned char FoldedByte(unsigned char byte, UINT codePage)
{
    const char single = static_cast<char>(byte);
    const std::u16string wide = MultiByteToWide(std::string_view(&single, 1), codePage);
    if (wide.size() != 1)
        return byte;
    const char16_t lower = ToLowerLetter(wide[0]);
    if (lower == wide[0])
        return byte;
    const std::string back = WideToMultiByte(std::u16string(1, lower), codePage);
    return back.size() == 1 && back != "?" ? static_cast<unsigned char>(back[0]) : byte;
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
    const bool doubleByte = IsDoubleByteCodePage(codePage);
    for (int byte = 0x80; byte < 256; ++byte)
    {
        const auto value = static_cast<unsigned char>(byte);
        if (doubleByte)
            table.lead[byte] = IsLeadByte(value, codePage);
        if (!table.lead[byte])
            table.fold[byte] = FoldedByte(value, codePage);
    }
    return table;
}

const CompareTable& CompareTableFor(UINT codePage)
{
    // Every comparison of the rule model asks for a table, on every message thread: the last
    // one a thread used stays at hand without the lock (tables are never removed or moved).
    thread_local UINT lastCodePage = 0;
    thread_local const CompareTable* lastTable = nullptr;
    if (lastTable != nullptr && lastCodePage == codePage)
        return *lastTable;
    static std::mutex mutex;
    static std::map<UINT, CompareTable> tables;
    std::lock_guard lock(mutex);
    auto found = tables.find(codePage);
    if (found == tables.end())
        found = tables.emplace(codePage, BuildCompareTable(codePage)).first;
    lastCodePage = codePage;
    lastTable = &found->second;
    return found->second;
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

int CompareCharacters(const char* first, const char* second, UINT codePage, bool foldCase)
{
    const CompareTable& table = CompareTableFor(codePage);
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
} // namespace

UINT GetACP()
{
    // Read once per process, as the system reads it at start-up. The registry names its keys and
    // values in ASCII here, so reading them does not ask for the code page again. A value that
    // is missing, not a number or names a code page that cannot be converted keeps the default.
    static const UINT systemCodePage = []
    {
        CRegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage") !=
            ERROR_SUCCESS)
            return ReadSystemCodePage();
        UINT codePage = 0;
        std::u16string text;
        DWORD number = 0;
        if (key.QueryWideString("ACP", text) == ERROR_SUCCESS)
        {
            for (char16_t c : text)
            {
                if (c < u'0' || c > u'9' || codePage > 100000)
                {
                    codePage = 0;
                    break;
                }
                codePage = codePage * 10 + static_cast<UINT>(c - u'0');
            }
        }
        else if (key.QueryDword("ACP", number) == ERROR_SUCCESS)
            codePage = number;
        if (codePage == 0 || !CIconv("UTF-16LE", IconvName(codePage)).IsValid())
            return ReadSystemCodePage();
        return codePage;
    }();
    return systemCodePage;
}

std::u16string MultiByteToWide(std::string_view text, UINT codePage)
{
    const UINT resolved = Resolve(codePage);
    std::u16string result;
    if (text.empty())
        return result;
    CIconv& converter = Converter(resolved, Direction::ToWide);
    if (!converter.IsValid())
        return result;
    const char* end = text.data() + text.size();
    Convert(converter, text.data(), text.size(), result,
            [&](const char* at) -> std::size_t
            {
                const auto byte = static_cast<unsigned char>(*at);
                if (resolved != CP_UTF8)
                {
                    result.push_back(static_cast<char16_t>(byte));
                    return 1;
                }
                // Skip the whole ill-formed sequence as far as its continuation bytes go.
                std::size_t length = 1;
                const std::size_t expected = Utf8SequenceLength(byte);
                while (length < expected && at + length < end &&
                       (static_cast<unsigned char>(at[length]) & 0xC0) == 0x80)
                    ++length;
                result.push_back(kReplacementCharacter);
                return length;
            });
    return result;
}

std::string WideToMultiByte(std::u16string_view text, UINT codePage)
{
    const UINT resolved = Resolve(codePage);
    std::string result;
    if (text.empty())
        return result;
    CIconv& converter = Converter(resolved, Direction::FromWide);
    if (!converter.IsValid())
        return result;
    const char* begin = reinterpret_cast<const char*>(text.data());
    const std::size_t byteCount = text.size() * sizeof(char16_t);
    const char* end = begin + byteCount;
    Convert(converter, begin, byteCount, result,
            [&](const char* at) -> std::size_t
            {
                result += resolved == CP_UTF8 ? "\xEF\xBF\xBD" : "?";
                // A character outside the code page that is a surrogate pair stands for one "?".
                char16_t unit = 0;
                std::memcpy(&unit, at, sizeof(unit));
                if (IsHighSurrogate(unit) && at + 2 * sizeof(char16_t) <= end)
                {
                    char16_t next = 0;
                    std::memcpy(&next, at + sizeof(char16_t), sizeof(next));
                    if (IsLowSurrogate(next))
                        return 2 * sizeof(char16_t);
                }
                return sizeof(char16_t);
            });
    return result;
}

std::string AnsiToUtf8(std::string_view text)
{
    return WideToMultiByte(MultiByteToWide(text, CP_ACP), CP_UTF8);
}

std::string Utf8ToAnsi(std::string_view text)
{
    return WideToMultiByte(MultiByteToWide(text, CP_UTF8), CP_ACP);
}

int _mbsicmp(const char* first, const char* second)
{
    return CompareCharacters(first, second, GetACP(), true);
}

int CompareNoCaseInCodePage(const char* first, const char* second, UINT codePage)
{
    return CompareCharacters(first, second, Resolve(codePage), true);
}

int _mbscmp(const char* first, const char* second)
{
    return CompareCharacters(first, second, GetACP(), false);
}

char* lstrcpynA(char* destination, const char* source, int maxLength)
{
    if (destination == nullptr || maxLength <= 0)
        return destination;
    const std::size_t limit = static_cast<std::size_t>(maxLength) - 1;
    const std::size_t length = source != nullptr ? strnlen(source, limit) : 0;
    if (length > 0)
        std::memcpy(destination, source, length);
    destination[length] = '\0';
    return destination;
}
