#include "platform/adsi/LdapText.h"

#include "platform/win32/AsciiText.h"

#include <algorithm>
#include <cstdio>

namespace
{
std::string TrimSpaces(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Resolves "\," and "\2C" forms of an attribute value.
std::string UnescapeDnValue(std::string_view value)
{
    std::string plain;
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
// The attribute-value assertions of one RDN, split at unescaped '+' (escapes kept).
std::vector<std::string> SplitRdn(std::string_view rdn)
{
    std::vector<std::string> avas(1);
    for (size_t i = 0; i < rdn.size(); ++i)
    {
        if (rdn[i] == '\\' && i + 1 < rdn.size())
        {
            avas.back() += rdn[i];
            avas.back() += rdn[++i];
        }
        else if (rdn[i] == '+')
            avas.emplace_back();
        else
            avas.back() += rdn[i];
    }
    return avas;
}

// Every character that separates or quotes inside a name gets its escape back, so a value that
// held a ',' never reads as two RDNs in the normal form.
std::string EscapeNormalValue(std::string_view value)
{
    std::string escaped;
    for (char c : value)
    {
        if (c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' || c == '=' ||
            c == '#')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string NormalizeAva(std::string_view ava)
{
    const size_t equals = ava.find('=');
    if (equals == std::string_view::npos)
        return EscapeNormalValue(FoldCase(TrimSpaces(UnescapeDnValue(TrimSpaces(ava)))));
    return ToLowerAscii(TrimSpaces(ava.substr(0, equals))) + "=" +
           EscapeNormalValue(FoldCase(TrimSpaces(UnescapeDnValue(TrimSpaces(ava.substr(equals + 1))))));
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
    std::string current;
    for (size_t i = 0; i < dn.size(); ++i)
    {
        if (dn[i] == '\\' && i + 1 < dn.size())
        {
            current += dn[i];
            current += dn[++i];
        }
        else if (dn[i] == ',' || dn[i] == ';')
        {
            rdns.push_back(current);
            current.clear();
        }
        else
            current += dn[i];
    }
    if (!current.empty() || !rdns.empty())
        rdns.push_back(current);
    return rdns;
}

std::vector<std::string> NormalizeRdns(std::string_view dn)
{
    std::vector<std::string> normalized;
    for (const std::string& rdn : SplitDn(dn))
    {
        std::vector<std::string> avas;
        for (const std::string& ava : SplitRdn(rdn))
            avas.push_back(NormalizeAva(ava));
        // "A=1+B=2" and "B=2+A=1" name the same entry.
        std::sort(avas.begin(), avas.end());
        std::string joined;
        for (const std::string& ava : avas)
            joined += (joined.empty() ? "" : "+") + ava;
        normalized.push_back(std::move(joined));
    }
    return normalized;
}

std::string NormalizeDn(std::string_view dn)
{
    std::string normalized;
    for (const std::string& rdn : NormalizeRdns(dn))
        normalized += (normalized.empty() ? "" : ",") + rdn;
    return normalized;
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
