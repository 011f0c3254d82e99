/*
 * Converts between GUIDs and their 38-character braced text. ParseGuid checks the fixed shape
 * first, then reads each field from its fixed offset with ReadHex. It writes the result only after
 * every field has been read. One template serves both the narrow and the UTF-16 overloads.
 */
#include "platform/com/ComGuid.h"

#include <cstdio>

namespace
{
int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads count hexadecimal digits at text[at].
template <class Char>
bool ReadHex(std::basic_string_view<Char> text, std::size_t at, std::size_t count, DWORD& value)
{
    value = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        // A char outside ASCII widens to a value outside every range of HexValue, so it fails like
        // any other non-hex character.
        const int digit = HexValue(static_cast<char16_t>(text[at + i]));
        if (digit < 0)
            return false;
        // At most 8 digits are read, so the value always fits a DWORD.
        value = value * 16 + static_cast<DWORD>(digit);
    }
    return true;
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
template <class Char> bool ParseGuid(std::basic_string_view<Char> text, GUID& guid)
{
    // Offsets: Data1 at 1..8, Data2 at 10..13, Data3 at 15..18, Data4 at 20..23 and 25..36, with
    // dashes between the groups.
    if (text.size() != 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
        text[24] != '-' || text[37] != '}')
        return false;
    GUID parsed{};
    DWORD part = 0;
    if (!ReadHex(text, 1, 8, part))
        return false;
    parsed.Data1 = part;
    if (!ReadHex(text, 10, 4, part))
        return false;
    parsed.Data2 = static_cast<WORD>(part);
    if (!ReadHex(text, 15, 4, part))
        return false;
    parsed.Data3 = static_cast<WORD>(part);
    // The eight bytes of Data4 skip the dash at 24, so the sixth offset jumps from 22 to 25.
    static constexpr std::size_t kByteOffsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < 8; ++i)
    {
        if (!ReadHex(text, kByteOffsets[i], 2, part))
            return false;
        parsed.Data4[i] = static_cast<BYTE>(part);
    }
    // Assigned only here, so any failure above leaves the caller's guid unchanged.
    guid = parsed;
    return true;
}
} // namespace

bool GuidFromString(std::string_view text, GUID& guid)
{
    return ParseGuid(text, guid);
}

bool GuidFromString(std::u16string_view text, GUID& guid)
{
    return ParseGuid(text, guid);
}

std::string GuidToString(const GUID& guid)
{
    // 38 characters plus the terminator.
    char buffer[39];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return buffer;
}

std::u16string GuidToWideString(const GUID& guid)
{
    const std::string text = GuidToString(guid);
    // The formatted text is ASCII, so widening each char one to one gives the same text.
    return std::u16string(text.begin(), text.end());
}
