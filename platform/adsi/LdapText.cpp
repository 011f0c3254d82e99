#include "platform/adsi/LdapText.h"

#include "platform/adsi/RecentResults.h"

#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cstdio>

namespace
{
std::string_view TrimSpaces(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return text.substr(begin, end - begin);
}

// Resolves "\," and "\2C" forms of an attribute value.
std::string UnescapeDnValue(std::string_view value)
{
    std::string plain;
    plain.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i)
    {
        if (value[i] != '\\' || i + 1 >= value.size())
        {
            plain += value[i];
            continue;
        }
        const int high = HexDigitValue(value[i + 1]);
        const int low = i + 2 < value.size() ? HexDigitValue(value[i + 2]) : -1;
        if (high >= 0 && low >= 0)
        {
            plain += static_cast<char>(high * 16 + low);
            i += 2;
        }
        else
            plain += value[++i];
    }
    return plain;
}

// The parts of a text between unescaped separators, escapes kept: each part is a view of the
// text, as a backslash only keeps the character after it from separating.
template <class IsSeparator>
std::vector<std::string_view> SplitUnescaped(std::string_view text, IsSeparator isSeparator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        else if (isSeparator(text[i]))
        {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The relative names of a distinguished name as views of it; none for an empty name.
std::vector<std::string_view> SplitDnViews(std::string_view dn)
{
    if (dn.empty())
        return {};
    return SplitUnescaped(dn, [](char c) { return c == ',' || c == ';'; });
}

// The attribute-value assertions of one RDN, split at unescaped '+' (escapes kept).
std::vector<std::string_view> SplitRdn(std::string_view rdn)
{
    return SplitUnescaped(rdn, [](char c) { return c == '+'; });
}

// Every character that separates or quotes inside a name gets its escape back, so a value that
// held a ',' never reads as two RDNs in the normal form.
std::string EscapeNormalValue(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value)
    {
        if (c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' || c == '=' ||
            c == '#')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string NormalValue(std::string_view value)
{
    const std::string plain = UnescapeDnValue(TrimSpaces(value));
    return EscapeNormalValue(FoldCase(TrimSpaces(plain)));
}

std::string NormalizeAva(std::string_view ava)
{
    const size_t equals = ava.find('=');
    if (equals == std::string_view::npos)
        return NormalValue(ava);
    std::string normal = ToLowerAscii(TrimSpaces(ava.substr(0, equals)));
    normal += '=';
    normal += NormalValue(ava.substr(equals + 1));
    return normal;
}

// Joins the parts with the separator, which comes only after a part that left the text
// non-empty: leading empty parts leave no separator behind.
void AppendJoined(std::string& joined, std::string_view part, char separator)
{
    if (!joined.empty())
        joined += separator;
    joined += part;
}

std::string NormalizeRdn(std::string_view rdn)
{
    const std::vector<std::string_view> parts = SplitRdn(rdn);
    if (parts.size() == 1)
        return NormalizeAva(parts.front());
    std::vector<std::string> avas;
    for (std::string_view ava : parts)
        avas.push_back(NormalizeAva(ava));
    // "A=1+B=2" and "B=2+A=1" name the same entry.
    std::sort(avas.begin(), avas.end());
    std::string joined;
    for (const std::string& ava : avas)
        AppendJoined(joined, ava, '+');
    return joined;
}
} // namespace

std::string FoldCase(std::string_view utf8)
{
    std::string folded;
    folded.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // U+00C0..U+00DE (but not U+00D7) are C3 80..C3 9E in UTF-8; lower case is +0x20.
        if (byte == 0xC3 && i + 1 < utf8.size())
        {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            folded += utf8[i];
            folded += (next >= 0x80 && next <= 0x9E && next != 0x97) ? static_cast<char>(next + 0x20)
                                                                     : static_cast<char>(next);
            ++i;
        }
        else
            folded += ToLowerAscii(utf8[i]);
    }
    return folded;
}

std::vector<std::string> SplitDn(std::string_view dn)
{
    std::vector<std::string> rdns;
    for (std::string_view rdn : SplitDnViews(dn))
        rdns.emplace_back(rdn);
    return rdns;
}

std::vector<std::string> NormalizeRdns(std::string_view dn)
{
    std::vector<std::string> normalized;
    for (std::string_view rdn : SplitDnViews(dn))
        normalized.push_back(NormalizeRdn(rdn));
    return normalized;
}

std::string NormalizeDn(std::string_view dn)
{
    std::string normalized;
    normalized.reserve(dn.size());
    for (std::string_view rdn : SplitDnViews(dn))
        AppendJoined(normalized, NormalizeRdn(rdn), ',');
    return normalized;
}

std::vector<std::string> RecentNormalRdns(std::string_view dn)
{
    thread_local CRecentResults<std::vector<std::string>> recent;
    if (const std::vector<std::string>* known = recent.Find(dn))
        return *known;
    return recent.Keep(dn, NormalizeRdns(dn));
}

std::string RecentNormalDn(std::string_view dn)
{
    thread_local CRecentResults<std::string> recent;
    if (const std::string* known = recent.Find(dn))
        return *known;
    return recent.Keep(dn, NormalizeDn(dn));
}

bool IsRdnSuffix(const std::vector<std::string>& rdns, const std::vector<std::string>& suffix)
{
    return suffix.size() <= rdns.size() &&
           std::equal(suffix.begin(), suffix.end(), rdns.end() - suffix.size());
}

std::string EscapeFilterValue(std::string_view value)
{
    std::string escaped;
    for (char c : value)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '*' || c == '(' || c == ')' || c == '\\' || byte < 0x20)
        {
            char hex[4];
            std::snprintf(hex, sizeof hex, "\\%02x", byte);
            escaped += hex;
        }
        else
            escaped += c;
    }
    return escaped;
}

std::u16string Utf8ToWide(std::string_view utf8)
{
    std::u16string wide(utf8.size(), u'\0');
    for (std::size_t i = 0; i < utf8.size(); ++i)
    {
        if (static_cast<unsigned char>(utf8[i]) >= 0x80)
            return MultiByteToWide(utf8, CP_UTF8);
        wide[i] = static_cast<char16_t>(utf8[i]);
    }
    return wide;
}

std::string WideToUtf8(std::u16string_view wide)
{
    std::string utf8(wide.size(), '\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
    {
        if (wide[i] >= 0x80)
            return WideToMultiByte(wide, CP_UTF8);
        utf8[i] = static_cast<char>(wide[i]);
    }
    return utf8;
}
