#pragma once
// The sender correction before the save: where the From header of the raw content names another
// sender than CDO's reading of it (another address or another display name, both read as text),
// the raw one is put back, and both forms are logged. Raw bytes are only ever read as the MIME
// layer reads them, never in the system code page.

#include "include/ISMTPSinkProcessor.h"
#include "platform/cdo/Cdo.h"

#include <string>

class CSenderCorrection
{
public:
    // The From header as the raw content has it, and CDO's From.
    CSenderCorrection(std::string rawFrom, std::u16string cdoFrom);

    // A failed put throws the COM error; the second log line is left out when the field cannot
    // be read back.
    void Apply(IMessage& message, CProcessorLog& log) const;

private:
    // The raw From as text when it names another sender than CDO's; empty otherwise, and when it
    // cannot be read without a guess (CDO's reading then stays).
    std::u16string Correction() const;
    void LogWrittenField(IMessage& message, CProcessorLog& log) const;

    std::string m_rawFrom;
    std::u16string m_cdoFrom;
};
