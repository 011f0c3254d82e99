#pragma once
// The contract between the sink library and the engine library: the engine's one export hands
// out processor objects, whose one operation after IUnknown's three processes one message.

#include "include/VYRReportFile2T.h"
#include "platform/com/ComBase.h"
#include "platform/smtpsvc/MailMsg.h"

// {A2C5AFEF-BB04-42BA-B1D7-D213AD3A5587}
constexpr IID IID_ISMTPSinkProcessor = {
    0xA2C5AFEF, 0xBB04, 0x42BA, {0xB1, 0xD7, 0xD2, 0x13, 0xAD, 0x3A, 0x55, 0x87}};

struct ISMTPSinkProcessor : IUnknown
{
    // log: lent for the call; the three reserved arguments are passed as 0 and never read.
    virtual HRESULT ProcessMessage(CVYRReportFile2T<FreeThreadedModel>* log, DWORD reserved1, DWORD reserved2,
                                   IMailMsgProperties* message, DWORD reserved3) = 0;

protected:
    ~ISMTPSinkProcessor() = default;
};

// The engine's export "GetProcessor": a new processor with one reference, or nullptr.
using GetProcessorFunction = HRESULT (*)(ISMTPSinkProcessor** processor);
