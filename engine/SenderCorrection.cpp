#include "engine/SenderCorrection.h"

#include "engine/Bstr.h"
#include "engine/CdoText.h"
#include "engine/EncodedWords.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtrT.h"

#include <utility>

namespace
{
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The text without blanks at its ends, and each run of blanks inside as one space.
std::u16string Normalised(std::u16string_view text)
{
    std::u16string result;
    for (char16_t c : text)
    {
        if (!IsBlank(c))
            result += c;
        else if (!result.empty() && result.back() != u' ')
            result += u' ';
    }
    if (!result.empty() && result.back() == u' ')
        result.pop_back();
    return result;
}

// A quoted display name without its quotes and escapes.
std::u16string Unquoted(std::u16string name)
{
    if (name.size() < 2 || name.front() != u'"' || name.back() != u'"')
        return name;
    std::u16string inner;
    for (std::size_t pos = 1; pos + 1 < name.size(); ++pos)
    {
        if (name[pos] == u'\\' && pos + 2 < name.size())
            ++pos;
        inner += name[pos];
    }
    return inner;
}

struct CMailbox
{
    std::u16string name;
    std::u16string address;
    bool operator==(const CMailbox&) const = default;
};

// "Name <address>", or the address alone.
CMailbox ParseMailbox(std::u16string_view text)
{
    const std::size_t open = text.rfind(u'<');
    const std::size_t close = text.rfind(u'>');
    if (open == std::u16string_view::npos || close == std::u16string_view::npos || close < open)
        return {u"", Normalised(text)};
    return {Unquoted(Normalised(text.substr(0, open))), Normalised(text.substr(open + 1, close - open - 1))};
}
} // namespace

CSenderCorrection::CSenderCorrection(std::string rawFrom, std::u16string cdoFrom)
    : m_rawFrom(std::move(rawFrom)), m_cdoFrom(std::move(cdoFrom))
{
}

std::u16string CSenderCorrection::Correction() const
{
    std::u16string raw;
    if (m_rawFrom.empty() || !DecodeRawHeaderValue(m_rawFrom, raw))
        return {};
    return ParseMailbox(raw) == ParseMailbox(m_cdoFrom) ? std::u16string() : raw;
}

void CSenderCorrection::Apply(IMessage& message, CProcessorLog& log) const
{
    const std::u16string correction = Correction();
    if (correction.empty())
        return;
    const CBstr corrected(correction);
    CheckComResult(message.put_From(corrected.Get()), &message);
    log.InfoFormat("\tSender (corrected-1): %s", m_rawFrom.c_str());
    LogWrittenField(message, log);
}

void CSenderCorrection::LogWrittenField(IMessage& message, CProcessorLog& log) const
{
    try
    {
        CComPtrT<IFields> fields;
        CheckComResult(message.get_Fields(&fields), &message);
        CComPtrT<IField> field;
        const CBstr fieldName(cdoFieldFrom);
        CheckComResult(fields->get_Item(fieldName.Get(), &field), fields.Get());
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(field->get_Value(&value)) && value.vt == VT_BSTR)
            log.InfoFormat("\tSender (corrected-2): %s", ToAnsi(BstrToString(value.bstrVal)).c_str());
        VariantClear(&value);
    }
    catch (...)
    {
    }
}
