#include "common/Parser.h"

#include "common/MessageAttachments.h"
#include "common/Replacements.h"
#include "common/SenderDirectoryData.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
struct CUmlaut
{
    char16_t character;
    const char16_t* text;
    const char16_t* html;
};

// Applied pair after pair in this order.
constexpr CUmlaut kUmlauts[] = {
    {u'\u00F6', u"oe", u"&ouml;"},  {u'\u00E4', u"ae", u"&auml;"}, {u'\u00FC', u"ue", u"&uuml;"},
    {u'\u00DF', u"ss", u"&szlig;"}, {u'\u00D6', u"Oe", u"&Ouml;"}, {u'\u00C4', u"Ae", u"&Auml;"},
    {u'\u00DC', u"Ue", u"&Uuml;"},
};

constexpr double kOutputReserveFactor = 1.2;
constexpr std::size_t kTokenReserve = 256;

std::u16string Widen(std::string_view text)
{
    return MultiByteToWide(text);
}

// Replaces every occurrence of the character; returns how many there were.
DWORD ReplaceAll(std::u16string& text, char16_t character, std::u16string_view replacement)
{
    DWORD count = 0;
    std::u16string result;
    for (const char16_t c : text)
    {
        if (c == character)
        {
            result += replacement;
            ++count;
        }
        else
            result.push_back(c);
    }
    if (count != 0)
        text = std::move(result);
    return count;
}

void ReplaceAllText(std::u16string& text, std::u16string_view from, std::u16string_view to)
{
    std::u16string result;
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::u16string::npos; found = text.find(from, start))
    {
        result.append(text, start, found - start);
        result += to;
        start = found + from.size();
    }
    result.append(text, start);
    text = std::move(result);
}

std::tm LocalTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string FormatLocalTime(const char* format)
{
    const std::tm local = LocalTimeNow();
    char buffer[64] = {};
    std::strftime(buffer, sizeof(buffer), format, &local);
    return buffer;
}

// The twelve digits of day, month, year, hour and minute, read as a decimal number and written
// in octal: a code that changes every minute.
std::string ValidationCode()
{
    const unsigned long long digits = std::strtoull(FormatLocalTime("%d%m%Y%H%M").c_str(), nullptr, 10);
    char buffer[32] = {};
    std::snprintf(buffer, sizeof(buffer), "%llo", digits);
    return buffer;
}

// Lower case of the letters that the single-byte code pages share: ASCII and Latin-1.
std::u16string ToLower(std::u16string text)
{
    for (char16_t& c : text)
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            c = static_cast<char16_t>(c + 0x20);
    return text;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The first character of a text, a surrogate pair taken whole.
std::u16string FirstCharacter(const std::u16string& text)
{
    const bool pair = text.size() >= 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF;
    return text.substr(0, pair ? 2 : 1);
}
} // namespace

CParser::CParser() = default;
CParser::~CParser() = default;

void CParser::LoadReplacements(const CReplacements& replacements)
{
    for (const auto& [search, value] : replacements)
        if (!value.empty() && value.back() == '1')
            m_replacements[search] = value.substr(0, value.size() - 1);

    // An empty search text would match everywhere without consuming anything; the configuration
    // never stores one, so one from a damaged rule file is ignored.
    m_wideReplacements.clear();
    m_utf8Replacements.clear();
    for (const auto& [search, replacement] : m_replacements)
        if (!search.empty())
        {
            m_wideReplacements.emplace_back(Widen(search), Widen(replacement));
            m_utf8Replacements.emplace_back(WideToMultiByte(m_wideReplacements.back().first, CP_UTF8),
                                            WideToMultiByte(m_wideReplacements.back().second, CP_UTF8));
        }

    // The low bytes of every unit that can begin something to replace: text between them is
    // copied in runs, so one pass serves all search texts at once.
    m_mayStartReplacement.fill(false);
    m_mayStartReplacement[u'%'] = true;
    for (const auto& entry : m_wideReplacements)
        m_mayStartReplacement[entry.first.front() & 0xFF] = true;
}

void CParser::ReleaseReplacements()
{
    ReleaseWideReplacements();
    std::vector<std::pair<std::string, std::string>>().swap(m_utf8Replacements);
}

void CParser::ReleaseWideReplacements()
{
    std::map<std::string, std::string>().swap(m_replacements);
    std::vector<std::pair<std::u16string, std::u16string>>().swap(m_wideReplacements);
    m_mayStartReplacement = MayStartOnlyTokens();
}

std::size_t CParser::PlainRunEnd(std::u16string_view text, std::size_t from) const
{
    while (from < text.size() && !m_mayStartReplacement[text[from] & 0xFF])
        ++from;
    return from;
}

const std::pair<std::u16string, std::u16string>* CParser::MatchReplacementAt(std::u16string_view text,
                                                                             std::size_t position) const
{
    for (const auto& entry : m_wideReplacements)
    {
        const std::u16string& search = entry.first;
        // A search text must end within the text: compare() then sees a shorter rest.
        if (text[position] == search[0] && text.compare(position, search.size(), search) == 0)
            return &entry;
    }
    return nullptr;
}

namespace
{
// The text as ISO-8859-1 bytes; false when a character has none.
bool ToLatin1(std::u16string_view text, std::string& bytes)
{
    bytes.clear();
    for (const char16_t unit : text)
    {
        if (unit > 0xFF)
            return false;
        bytes.push_back(static_cast<char>(unit));
    }
    return true;
}
} // namespace

bool CParser::LeavesUnchanged(std::string_view utf8, bool latin1) const
{
    if (m_attachments == nullptr && m_senderData == nullptr && m_wideReplacements.empty())
        return true;
    // By byte: whether "%%" or a search text may start with it.
    std::array<bool, 256> mayStart{};
    mayStart[static_cast<unsigned char>('%')] = true;
    std::vector<std::string> searches;
    searches.reserve(m_wideReplacements.size());
    for (const auto& entry : m_wideReplacements)
    {
        std::string search;
        // A search text that ISO-8859-1 cannot hold stands nowhere in such bytes.
        if (latin1 && !ToLatin1(entry.first, search))
            continue;
        searches.push_back(latin1 ? std::move(search) : WideToMultiByte(entry.first, CP_UTF8));
        if (searches.back().empty())
            return false;
        mayStart[static_cast<unsigned char>(searches.back().front())] = true;
    }
    for (std::size_t position = 0; position < utf8.size(); ++position)
    {
        if (!mayStart[static_cast<unsigned char>(utf8[position])])
            continue;
        const std::string_view rest = utf8.substr(position);
        if (rest.starts_with("%%"))
            return false;
        for (const std::string& search : searches)
            if (rest.starts_with(search))
                return false;
    }
    return true;
}

namespace
{
// The first position at or after `from` whose byte may start something to replace, found sixteen
// bytes at a time where the processor allows (up to eight such bytes, each compared with the whole
// block at once). The compares are prepared once for a whole walk: a body has a candidate every
// line or so, and the text between them costs a fraction of an instruction a byte.
class CCandidateScan
{
public:
    CCandidateScan(const std::vector<unsigned char>& starts, const std::array<bool, 256>& mayStart)
        : m_mayStart(mayStart)
    {
#if defined(__SSE2__)
        // The slots beyond the bytes repeat the first, so that a block takes a fixed number of compares.
        m_lanes = starts.size() <= 2 ? 2 : starts.size() <= 4 ? 4 : starts.size() <= kLanes ? kLanes : 0;
        for (std::size_t index = 0; index < kLanes && !starts.empty(); ++index)
            m_wanted[index] = _mm_set1_epi8(static_cast<char>(starts[index < starts.size() ? index : 0]));
#endif
    }

    std::size_t Next(std::string_view text, std::size_t from) const
    {
        std::size_t position = from;
#if defined(__SSE2__)
        if (m_lanes == 2)
            position = Blocks<2>(text, position);
        else if (m_lanes == 4)
            position = Blocks<4>(text, position);
        else if (m_lanes == kLanes)
            position = Blocks<kLanes>(text, position);
#endif
        while (position < text.size() && !m_mayStart[static_cast<unsigned char>(text[position])])
            ++position;
        return position;
    }

private:
#if defined(__SSE2__)
    static constexpr std::size_t kLanes = 8;

    // The first candidate in the whole blocks from the position on; where they end when none.
    template <std::size_t Lanes> std::size_t Blocks(std::string_view text, std::size_t position) const
    {
        for (; position + 16 <= text.size(); position += 16)
        {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + position));
            __m128i hits = _mm_cmpeq_epi8(block, m_wanted[0]);
            for (std::size_t index = 1; index < Lanes; ++index)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, m_wanted[index]));
            if (const int found = _mm_movemask_epi8(hits); found != 0)
                return position + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
        }
        return position;
    }

    __m128i m_wanted[kLanes];
    std::size_t m_lanes = 0;
#endif
    const std::array<bool, 256>& m_mayStart;
};

// The replacement entries by the first two bytes of their search texts, so that a candidate is
// compared only with the entries that can stand there, and the first of the scan's order whose
// whole search text stands there is taken, as MatchReplacementAt takes it.
class CEntryIndex
{
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    explicit CEntryIndex(const std::vector<std::pair<std::string, std::string>>& entries) : m_entries(entries)
    {
        m_group.fill(kNone);
        m_single.fill(kNone);
        m_firstHeads.fill(kNone);
        m_next.assign(entries.size(), kNone);
        // Entries are added from the last, so that each pair of bytes chains them in the scan's order.
        for (std::size_t index = entries.size(); index-- > 0;)
        {
            const std::string& search = entries[index].first;
            const auto first = static_cast<unsigned char>(search[0]);
            if (search.size() == 1)
            {
                m_single[first] = static_cast<std::uint32_t>(index);
                continue;
            }
            if (m_group[first] == kNone)
            {
                m_group[first] = m_groups++;
                if (m_group[first] > 0)
                    m_moreHeads.emplace_back().fill(kNone);
            }
            std::uint32_t& head = Heads(m_group[first])[static_cast<unsigned char>(search[1])];
            m_next[index] = head;
            head = static_cast<std::uint32_t>(index);
        }
    }

    // The entry that stands at `at` with `left` bytes from there on; kNone when none does.
    std::uint32_t Match(const char* at, std::size_t left) const
    {
        const auto first = static_cast<unsigned char>(at[0]);
        const std::uint32_t single = m_single[first];
        const std::uint32_t group = m_group[first];
        if (left < 2 || group == kNone)
            return single;
        for (std::uint32_t index = Heads(group)[static_cast<unsigned char>(at[1])];
             index != kNone && index < single; index = m_next[index])
        {
            const std::string& search = m_entries[index].first;
            if (search.size() <= left && std::memcmp(search.data(), at, search.size()) == 0)
                return index;
        }
        return single;
    }

private:
    using CHeads = std::array<std::uint32_t, 256>;
    CHeads& Heads(std::uint32_t group) { return group == 0 ? m_firstHeads : m_moreHeads[group - 1]; }
    const CHeads& Heads(std::uint32_t group) const
    {
        return group == 0 ? m_firstHeads : m_moreHeads[group - 1];
    }

    const std::vector<std::pair<std::string, std::string>>& m_entries;
    std::array<std::uint32_t, 256> m_group{};
    std::array<std::uint32_t, 256> m_single{};
    // The heads by second byte of each first byte that starts longer search texts; the first such
    // byte's inline, as a table of one language's characters has only one (UTF-8 umlauts).
    CHeads m_firstHeads{};
    std::vector<CHeads> m_moreHeads;
    std::uint32_t m_groups = 0;
    std::vector<std::uint32_t> m_next;
};
} // namespace

template <class Emit> bool CParser::WalkUtf8Fill(std::string_view utf8, Emit emit) const
{
    // By byte: whether "%%" or a search text may start with it. A search text starts with a whole
    // character, so it matches where Parse would match it among the code units.
    std::array<bool, 256> mayStart{};
    std::vector<unsigned char> starts{static_cast<unsigned char>('%')};
    mayStart[static_cast<unsigned char>('%')] = true;
    for (const auto& entry : m_utf8Replacements)
    {
        const auto first = static_cast<unsigned char>(entry.first.front());
        if (!mayStart[first])
            starts.push_back(first);
        mayStart[first] = true;
    }
    const CCandidateScan scan(starts, mayStart);
    const CEntryIndex entries(m_utf8Replacements);
    std::size_t runStart = 0;
    for (std::size_t position = scan.Next(utf8, 0); position < utf8.size();
         position = scan.Next(utf8, position))
    {
        const std::size_t left = utf8.size() - position;
        const char* const at = utf8.data() + position;
        if (at[0] == '%' && left >= 2 && at[1] == '%')
            return false;
        const std::uint32_t entry = entries.Match(at, left);
        if (entry == CEntryIndex::kNone)
        {
            ++position;
            continue;
        }
        const auto& [search, replacement] = m_utf8Replacements[entry];
        emit(utf8.substr(runStart, position - runStart));
        emit(std::string_view(replacement));
        position += search.size();
        runStart = position;
    }
    emit(utf8.substr(runStart));
    return true;
}

std::size_t CParser::Utf8FilledSize(std::string_view utf8) const
{
    std::size_t size = 0;
    return WalkUtf8Fill(utf8, [&size](std::string_view piece) { size += piece.size(); })
               ? size
               : std::string_view::npos;
}

void CParser::FillUtf8(std::string_view utf8, char* out) const
{
    WalkUtf8Fill(utf8,
                 [&out](std::string_view piece)
                 {
                     std::memcpy(out, piece.data(), piece.size());
                     out += piece.size();
                 });
}

std::u16string CParser::Parse(std::u16string_view text)
{
    m_replacementsCount = 0;
    m_resolvedCount = 0;
    if (m_attachments == nullptr && m_senderData == nullptr && m_wideReplacements.empty())
        return std::u16string(text);

    std::u16string output;
    output.reserve(static_cast<std::size_t>(static_cast<double>(text.size()) * kOutputReserveFactor));
    std::u16string token;
    token.reserve(kTokenReserve);
    bool insideToken = false;

    const auto isDoublePercent = [&text](std::size_t position)
    { return text[position] == u'%' && position + 1 < text.size() && text[position + 1] == u'%'; };

    std::size_t position = 0;
    while (position < text.size())
    {
        if (!insideToken)
        {
            if (isDoublePercent(position))
            {
                // The second "%" is read inside the token.
                token.assign(1, u'%');
                insideToken = true;
                position += 1;
            }
            else if (const auto* entry = MatchReplacementAt(text, position))
            {
                output += entry->second;
                position += entry->first.size();
            }
            else
            {
                const std::size_t runEnd = PlainRunEnd(text, position + 1);
                output.append(text.substr(position, runEnd - position));
                position = runEnd;
            }
        }
        else if (isDoublePercent(position))
        {
            token += u"%%";
            std::u16string value;
            if (ResolvePlaceholder(token, value))
            {
                output += value;
                ++m_resolvedCount;
                if (!value.empty())
                    ++m_replacementsCount;
            }
            else
                output += token;
            token.clear();
            insideToken = false;
            position += 2;
        }
        else
            token.push_back(text[position++]);
    }
    if (insideToken)
        output += token;
    return output;
}

bool CParser::ResolvePlaceholder(const std::u16string& token, std::u16string& value)
{
    value.clear();
    if (token == u"%%ATTACHMENT_ANZAHL%%")
    {
        if (m_attachments != nullptr)
            value = Widen(std::to_string(m_attachments->GetCount()));
        return true;
    }
    if (token == u"%%ATTACHMENT_GROESSE%%")
        return true;
    if (token == u"%%ATTACHMENT_LISTE%%")
    {
        if (m_attachments != nullptr)
            value = Widen(m_attachments->GetNames().Join(m_htmlMode ? "<br>" : "\r\n"));
        return true;
    }
    if (token == u"%%DATUMZEIT%%")
    {
        value = Widen(FormatLocalTime("%d.%m.%Y %H:%M"));
        return true;
    }
    if (token == u"%%VALIDATION-CODE%%")
    {
        value = Widen(ValidationCode());
        return true;
    }
    if (m_senderData == nullptr)
        return false;
    return ResolveSenderToken(token, value);
}

bool CParser::ResolveSenderToken(const std::u16string& token, std::u16string& value)
{
    std::string stored;
    if (token == u"%%VORNAMEKURZ%%")
    {
        m_senderData->GetValue("%%VORNAME%%", stored);
        const std::u16string firstName = Widen(TrimWhiteSpace(stored));
        if (!firstName.empty())
            value = FirstCharacter(firstName) + u".";
        return true;
    }
    if (token == u"%%E-MAILLINK%%")
    {
        m_senderData->GetValue("%%E-MAIL%%", stored);
        const std::u16string address = Widen(TrimWhiteSpace(stored));
        if (!address.empty())
            value = m_htmlMode ? u"<a href='mailto:" + address + u"' title='mailto:" + address + u"'>" +
                                     address + u"</a>"
                               : u"mailto:" + address;
        return true;
    }
    if (token == u"%%WEBSEITELINK%%")
    {
        m_senderData->GetValue("%%WEBSEITE%%", stored);
        const std::u16string page = Widen(TrimWhiteSpace(stored));
        if (!page.empty())
        {
            std::u16string target = ToLower(page);
            if (!StartsWith(target, u"http://") && !StartsWith(target, u"https://"))
                target = u"http://" + page;
            value =
                m_htmlMode ? u"<a href='" + target + u"' title='" + target + u"'>" + page + u"</a>" : target;
        }
        return true;
    }
    if (!GetSenderValue(WideToMultiByte(token), value))
        return false;
    if (token == u"%%STELLVERTRETER%%" || token == u"%%MITARBEITER%%")
        ReplaceAllText(value, u"\t", m_htmlMode ? u"<br>" : u"\r\n");
    if (m_umlauts)
        ReplaceUmlautsOfMode(value);
    return true;
}

bool CParser::GetSenderValue(const std::string& placeholder, std::u16string& value) const
{
    std::string stored;
    if (m_senderData == nullptr || !m_senderData->GetValue(placeholder, stored))
        return false;
    value = Widen(stored);
    return true;
}

void CParser::ReplaceUmlautsOfMode(std::u16string& text)
{
    if (m_htmlMode)
        ReplaceUmlautsHtml(text);
    else
        ReplaceUmlautsText(text);
}

void CParser::ReplaceUmlautsText(std::u16string& text)
{
    for (const CUmlaut& umlaut : kUmlauts)
        m_replacementsCount += ReplaceAll(text, umlaut.character, umlaut.text);
}

void CParser::ReplaceUmlautsHtml(std::u16string& text)
{
    for (const CUmlaut& umlaut : kUmlauts)
        m_replacementsCount += ReplaceAll(text, umlaut.character, umlaut.html);
}
