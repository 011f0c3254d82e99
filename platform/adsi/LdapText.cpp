#include "platform/adsi/LdapText.h"

#include "platform/win32/AsciiText.h"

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

std::string NormalizeDn(std::string_view dn)
{
    std::string normalized;
    for (const std::string& rdn : SplitDn(dn))
    {
        const size_t equals = rdn.find('=');
        if (!normalized.empty())
            normalized += ',';
        if (equals == std::string::npos)
        {
            normalized += FoldCase(TrimSpaces(rdn));
            continue;
        }
        normalized += ToLowerAscii(TrimSpaces(std::string_view(rdn).substr(0, equals)));
        normalized += '=';
        normalized +=
            FoldCase(TrimSpaces(UnescapeDnValue(TrimSpaces(std::string_view(rdn).substr(equals + 1)))));
    }
    return normalized;
}

bool IsDnWithin(const std::string& normalizedDn, const std::string& normalizedBase)
{
    if (normalizedBase.empty())
        return true;
    if (normalizedDn.size() < normalizedBase.size())
        return false;
    if (normalizedDn.compare(normalizedDn.size() - normalizedBase.size(), normalizedBase.size(),
                             normalizedBase) != 0)
        return false;
    return normalizedDn.size() == normalizedBase.size() ||
           normalizedDn[normalizedDn.size() - normalizedBase.size() - 1] == ',';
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
