/*
 * Puts the From header from the raw content back into the CDO message when it differs from CDO's
 * own reading. It then reads the From field back for a second log line. A failed put throws; the
 * read-back swallows every failure.
 */
#include "engine/SenderCorrection.h"

#include "engine/Bstr.h"
#include "engine/CdoText.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtrT.h"

#include <utility>

CSenderCorrection::CSenderCorrection(std::string rawFrom, std::string incomingSender)
    : m_rawFrom(std::move(rawFrom)), m_incomingSender(std::move(incomingSender))
{
}

void CSenderCorrection::Apply(IMessage& message, CProcessorLog& log) const
{
    // An empty raw From, or one equal to CDO's reading, leaves the message and the log untouched.
    if (m_rawFrom.empty() || m_rawFrom == m_incomingSender)
        return;
    const CBstr corrected(ToWide(m_rawFrom));
    CheckComResult(message.put_From(corrected.Get()), &message);
    log.InfoFormat("\tSender (corrected-1): %s", m_rawFrom.c_str());
    LogWrittenField(message, log);
}

void CSenderCorrection::LogWrittenField(IMessage& message, CProcessorLog& log) const
{
    // The put has already succeeded here, so any failure while reading back costs only the second
    // log line.
    try
    {
        CComPtrT<IFields> fields;
        CheckComResult(message.get_Fields(&fields), &message);
        CComPtrT<IField> field;
        const CBstr fieldName(cdoFieldFrom);
        CheckComResult(fields->get_Item(fieldName.Get(), &field), fields.Get());
        VARIANT value;
        VariantInit(&value);
        // Only a BSTR value is logged, and VariantClear frees whatever came back either way.
        if (SUCCEEDED(field->get_Value(&value)) && value.vt == VT_BSTR)
            log.InfoFormat("\tSender (corrected-2): %s", ToAnsi(BstrToString(value.bstrVal)).c_str());
        VariantClear(&value);
    }
    catch (...)
    {
    }
}
