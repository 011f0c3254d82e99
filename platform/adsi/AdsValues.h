#pragma once
// The values of one attribute in the ADSI form of its type: UTF-16 strings, numbers, times and
// byte strings. The object owns every buffer the ADSVALUEs point to.

#include "platform/adsi/Adsi.h"

#include <string>
#include <vector>

class CAdsValues
{
public:
    CAdsValues(ADSTYPE type, const std::vector<std::string>& utf8Values);
    CAdsValues(const CAdsValues&) = delete;
    CAdsValues& operator=(const CAdsValues&) = delete;

    ADSTYPE Type() const { return m_type; }
    ADSVALUE* Values() { return m_hasSingle ? &m_single : (m_values.empty() ? nullptr : m_values.data()); }
    DWORD Count() const { return m_hasSingle ? 1 : static_cast<DWORD>(m_values.size()); }

private:
    void AppendText(const std::string& utf8);

    ADSTYPE m_type;
    std::u16string m_text;
    std::vector<std::string> m_bytes;
    // A single value, the common case, is kept in place: it costs no allocation of its own.
    ADSVALUE m_single{};
    bool m_hasSingle = false;
    std::vector<ADSVALUE> m_values;
};

bool IsAdsStringType(ADSTYPE type);
// Parses "YYYYMMDDHHMMSS[.f][Z|+hhmm]" (generalized time) or "YYMMDDHHMMSSZ" (UTC time) as
// written, without shifting the zone; false when the text is no time.
bool ParseDirectoryTime(const std::string& text, SYSTEMTIME& time);
