/*
 * Converts an attribute's values, given as UTF-8 texts, into the ADSVALUEs an ADSI caller reads,
 * and keeps in the object the UTF-16 text buffer and byte strings those values point at. The
 * constructor picks one conversion by the ADSTYPE for every value: string types go through
 * AppendText into one shared buffer, times through ParseDirectoryTime, octet strings into m_bytes,
 * and booleans and numbers straight into the ADSVALUE. One value is stored in m_single and several
 * in m_values, and Values and Count read whichever was filled.
 */
#include "platform/adsi/AdsValues.h"

#include "platform/adsi/LdapText.h"
#include "platform/win32/CodePage.h"

#include <cctype>
#include <cstdlib>

namespace
{
// Reads count decimal digits from position into value, e.g. "1231" at 2 with count 2 gives 31.
// Returns false when the range runs past the end or holds a non-digit, and value is then left
// partial.
bool ReadDigits(const std::string& text, size_t position, size_t count, int& value)
{
    if (position + count > text.size())
        return false;
    value = 0;
    for (size_t i = position; i < position + count; ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}
} // namespace

bool IsAdsStringType(ADSTYPE type)
{
    // Covers the five string types, relying on their numbers 1 to 5 being consecutive in ADSTYPE.
    return type >= ADSTYPE_DN_STRING && type <= ADSTYPE_NUMERIC_STRING;
}

bool ParseDirectoryTime(const std::string& text, SYSTEMTIME& time)
{
    time = SYSTEMTIME{};
    int year = 0;
    size_t position = 0;
    // Generalized time has a four-digit year; UTC time two digits and years 1950 to 2049.
    const bool generalized = text.size() >= 14 && std::isdigit(static_cast<unsigned char>(text[12])) &&
                             std::isdigit(static_cast<unsigned char>(text[13]));
    if (generalized)
    {
        if (!ReadDigits(text, 0, 4, year))
            return false;
        position = 4;
    }
    else
    {
        if (!ReadDigits(text, 0, 2, year))
            return false;
        // Two-digit years below 50 land in the 2000s: 49 gives 2049, 50 gives 1950.
        year += year < 50 ? 2000 : 1900;
        position = 2;
    }
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Month, day, hour, minute and second follow the year as two digits each; nothing after them
    // (fraction, Z or offset) is read.
    if (!ReadDigits(text, position, 2, month) || !ReadDigits(text, position + 2, 2, day) ||
        !ReadDigits(text, position + 4, 2, hour) || !ReadDigits(text, position + 6, 2, minute) ||
        !ReadDigits(text, position + 8, 2, second))
        return false;
    // Allowing a second of 60 lets a leap second through.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    return true;
}

// Texts go into one buffer, each ended by a NUL: a column of many values costs one allocation,
// not one per value. UTF-8 never takes fewer units than UTF-16, so the bytes bound the buffer.
void CAdsValues::AppendText(const std::string& utf8)
{
    // Each ASCII byte becomes one UTF-16 unit, written straight into the space grown by the text's
    // byte count. At the first byte of 0x80 or above that space is dropped and the whole text is
    // appended as Utf8ToWide converts it.
    const size_t start = m_text.size();
    m_text.resize(start + utf8.size());
    char16_t* unit = m_text.data() + start;
    for (const char c : utf8)
    {
        if (static_cast<unsigned char>(c) >= 0x80)
        {
            m_text.resize(start);
            m_text += Utf8ToWide(utf8);
            break;
        }
        *unit++ = static_cast<char16_t>(c);
    }
    m_text.push_back(u'\0');
}

CAdsValues::CAdsValues(ADSTYPE type, const std::vector<std::string>& utf8Values) : m_type(type)
{
    // Reserve first: the ADSVALUEs point into the buffers (only the one the type fills). Where
    // each text starts is kept only for several: a single one starts the buffer.
    std::vector<size_t> textStarts;
    if (IsAdsStringType(type))
    {
        size_t bytes = 0;
        for (const std::string& text : utf8Values)
            bytes += text.size() + 1;
        m_text.reserve(bytes);
        if (utf8Values.size() > 1)
            textStarts.reserve(utf8Values.size());
    }
    else if (type == ADSTYPE_OCTET_STRING)
        m_bytes.reserve(utf8Values.size());
    if (utf8Values.size() > 1)
        m_values.reserve(utf8Values.size());
    for (const std::string& text : utf8Values)
    {
        ADSVALUE value{};
        value.dwType = type;
        if (IsAdsStringType(type))
        {
            if (utf8Values.size() > 1)
                textStarts.push_back(m_text.size());
            AppendText(text);
        }
        else if (type == ADSTYPE_BOOLEAN)
            value.Boolean = EqualsIgnoringAsciiCase(text, "TRUE") ? TRUE : FALSE;
        else if (type == ADSTYPE_INTEGER)
            value.Integer = static_cast<DWORD>(std::strtoll(text.c_str(), nullptr, 10));
        else if (type == ADSTYPE_LARGE_INTEGER)
            value.LargeInteger = std::strtoll(text.c_str(), nullptr, 10);
        else if (type == ADSTYPE_UTC_TIME)
        {
            // A text that is no time is dropped; for a single value this leaves Count at 0 and
            // Values null.
            if (!ParseDirectoryTime(text, value.UTCTime))
                continue;
        }
        else if (type == ADSTYPE_OCTET_STRING)
        {
            // Because m_bytes was reserved to the value count, push_back never reallocates. A
            // reallocation would move the strings, and a short string held inline would change its
            // address under lpValue.
            m_bytes.push_back(text);
            value.OctetString.dwLength = static_cast<DWORD>(m_bytes.back().size());
            value.OctetString.lpValue = reinterpret_cast<BYTE*>(m_bytes.back().data());
        }
        else
            continue;
        if (utf8Values.size() == 1)
        {
            m_single = value;
            m_hasSingle = true;
        }
        else
            m_values.push_back(value);
    }
    // Pointed to only now that the buffer is complete.
    if (IsAdsStringType(type) && m_hasSingle)
        m_single.CaseIgnoreString = m_text.data();
    for (size_t i = 0; i < textStarts.size(); ++i)
        m_values[i].CaseIgnoreString = m_text.data() + textStarts[i];
}
