#pragma once
// The sender correction before the save: where CDO's reading of the From header differs from
// the header as the raw content has it, the raw one is put back, and both forms are logged.

#include "include/ISMTPSinkProcessor.h"
#include "platform/cdo/Cdo.h"

#include <string>

class CSenderCorrection
{
public:
    // The From header from the raw content, and CDO's From as the log showed it.
    CSenderCorrection(std::string rawFrom, std::string incomingSender);

    // A failed put throws the COM error; the second log line is left out when the field cannot
    // be read back.
    void Apply(IMessage& message, CProcessorLog& log) const;

private:
    void LogWrittenField(IMessage& message, CProcessorLog& log) const;

    std::string m_rawFrom;
    std::string m_incomingSender;
};
