#pragma once
// The processor of one outgoing message. So far it holds the recipient gate, which decides
// whether a message is to be processed at all; the message road builds on it.

#include "include/VYRReportFile2T.h"
#include "platform/smtpsvc/MailMsg.h"

#include <atomic>
#include <mutex>
#include <string>

class CSMTPSinkProcessor
{
public:
    using CLog = CVYRReportFile2T<FreeThreadedModel>;

    CSMTPSinkProcessor() = default;
    CSMTPSinkProcessor(const CSMTPSinkProcessor&) = delete;
    CSMTPSinkProcessor& operator=(const CSMTPSinkProcessor&) = delete;
    virtual ~CSMTPSinkProcessor() = default;

    // True when at least one recipient has no readable local-domain property: only such
    // messages leave the service and are processed. A message without recipients, or whose
    // recipient list cannot be reached, is not.
    bool HasRecipientWithoutProperty(IMailMsgProperties* message, CLog* log);

private:
    std::atomic<LONG> m_references{0};
    std::mutex m_lock; // the object's critical section; no operation enters it
    std::string m_subject;
    std::string m_sender;
    CLog* m_log = nullptr; // lent by the caller for one call; not owned
    LONG m_replacementsTotal = 0;
};
