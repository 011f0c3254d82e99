#pragma once
// The contract between the sink library and the engine library VYRDisclaimerProcessor.so: the
// engine's one export GetProcessor hands out a new processor object per message, and the sink
// calls the processor's one operation directly through its fourth slot. Both libraries compile
// against this header only, so the slot order below is the binary contract: never reorder it.

#include "include/VYRReportFile2T.h"
#include "platform/com/ComBase.h"
#include "platform/smtpsvc/MailMsg.h"

// {A2C5AFEF-BB04-42BA-B1D7-D213AD3A5587}
inline constexpr IID IID_ISMTPSinkProcessor = {
    0xA2C5AFEF, 0xBB04, 0x42BA, {0xB1, 0xD7, 0xD2, 0x13, 0xAD, 0x3A, 0x55, 0x87}};

// The log object the sink lends to the engine for one call.
using CProcessorLog = CVYRReportFile2T<FreeThreadedModel>;

struct ISMTPSinkProcessor : IUnknown
{
    // Takes one message from detection to release. The three reserved arguments are never read;
    // the sink passes 0 for each. Returns S_OK on every path: failures end up in the log.
    virtual HRESULT ProcessMessage(CProcessorLog* log, DWORD reserved1, DWORD reserved2,
                                   IMailMsgProperties* message, DWORD reserved3) = 0;

protected:
    ~ISMTPSinkProcessor() = default;
};

// The engine library's only export: stores a new processor with one reference owned by the
// caller (nullptr when none could be made) and returns S_OK in every case.
using GetProcessorFunction = HRESULT (*)(ISMTPSinkProcessor** processor);
inline constexpr char kGetProcessorExportName[] = "GetProcessor";
inline constexpr char kProcessorLibraryName[] = "VYRDisclaimerProcessor.so";
