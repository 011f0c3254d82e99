#pragma once
// The processor of one outgoing message, handed out by GetProcessor: takes the message from
// detection to release (recipient gate, envelope log lines, skip rules, rule reload, directory
// lookup, CDO message over the SMTP content, rule choice, attachments, disclaimer insertion,
// inline images, sender correction, save, trace copies, result lines). Every failure inside ends
// as a log line; the message then leaves either processed as its rule says or as it came.

#include "common/Job.h"
#include "common/RefCountPtr.h"
#include "common/SenderDirectoryData.h"
#include "engine/ProcessorCollaborators.h"
#include "include/ISMTPSinkProcessor.h"
#include "platform/cdo/Cdo.h"
#include "platform/com/ComPtrT.h"
#include "platform/smtpsvc/MailMsg.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CRecipientsCollection;

class CSMTPSinkProcessor : public ISMTPSinkProcessor
{
public:
    using CLog = CProcessorLog;

    // A new processor with no reference yet; nullptr when memory runs out.
    static CSMTPSinkProcessor* Create();

    CSMTPSinkProcessor();
    CSMTPSinkProcessor(const CSMTPSinkProcessor&) = delete;
    CSMTPSinkProcessor& operator=(const CSMTPSinkProcessor&) = delete;
    virtual ~CSMTPSinkProcessor();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT ProcessMessage(CLog* log, DWORD reserved1, DWORD reserved2, IMailMsgProperties* message,
                           DWORD reserved3) override;

    // True when at least one recipient has no readable local-domain property: only such
    // messages leave the service and are processed. A message without recipients, or whose
    // recipient list cannot be reached, is not.
    bool HasRecipientWithoutProperty(IMailMsgProperties* message, CLog* log);

    // Rule choice: the first active rule of the store that takes in the sender and whose
    // exclusions do not apply; empty when there is none.
    CRefCountPtr<CJob> SelectRule(const CRecipientsCollection& recipients, IMessage* message);
    bool SenderMatchesRule(CRefCountPtr<CJob> rule);
    bool SenderAttributeMatches(const CJob* rule);
    static bool MatchAddressPattern(std::string value, std::string pattern);
    static bool RecipientInExcludedDomain(const CRecipientsCollection& recipients, const CJob* rule);

    // Attachments: the rule's files (the number attached), the message's own attachments for
    // the placeholders, and the template images as related body parts.
    LONG AttachRuleFiles(IMessage* message);
    void CollectMessageAttachments(IMessage* message);
    void AddInlineImagesAsRelatedParts(IMessage* message);

    // Disclaimer insertion into the plain-text and the HTML body; 1 when something was added.
    int InsertPlainTextDisclaimer(CComPtrT<IMessage>& message);
    int InsertHtmlDisclaimer(CComPtrT<IMessage>& message);

    // Placing a finished disclaimer into a body, before a marker phrase or at "@@DISCLAIMER@@"
    // as the rule says, else at the end. A null disclaimer counts as empty.
    std::u16string InsertIntoTextBody(const std::u16string& body, const char16_t* disclaimer) const;
    std::u16string InsertIntoHtmlBody(const std::u16string& body, const char16_t* disclaimer) const;

    // The state the road fills, open for the operations' own tests.
    void SetRule(const CRefCountPtr<CJob>& rule) { m_rule = rule; }
    const CRefCountPtr<CJob>& GetRule() const { return m_rule; }
    void SetSender(const std::string& sender) { m_sender = sender; }
    void SetSubject(const std::string& subject) { m_subject = subject; }
    void SetLog(CLog* log) { m_log = log; }
    CSenderDirectoryData& GetSenderDirectoryData() { return m_senderData; }
    const CMessageAttachments& GetMessageAttachments() const { return m_messageAttachments; }
    CInlineImagesProcessor& GetInlineImages() { return m_inlineImages; }
    LONG GetReplacementsTotal() const { return m_replacementsTotal; }

private:
    enum class RoadEnd
    {
        Finished, // the result lines are written
        Early,    // a skip or a handled failure: nothing more to log
    };

    RoadEnd RunRoad(IMailMsgProperties* message);
    void Reset();

    int FindMarker(const std::u16string& body, const CStrVector<0>& phrases, const CReplacements& table,
                   bool html) const;
    // Cuts a template to its body, rewrites the pictures it names, repairs "%%" before SpellE
    // spans and fills it.
    std::u16string PrepareHtmlTemplate(std::u16string text, CParserHtml& parser,
                                       const std::string& imageFolder, bool inlineImages);
    // Reads a template or dynamic file; a failure is logged (with the prefix, or the exception's
    // text alone when there is none) and leaves the text empty.
    bool ReadTemplate(const std::string& path, std::u16string& text, const char* failedPrefix,
                      const char* unknownErrorFormat);

    std::atomic<LONG> m_references{0};
    std::mutex m_lock; // the object's critical section; no operation enters it
    std::string m_subject;
    std::string m_sender;
    CSenderDirectoryData m_senderData;
    CRefCountPtr<CJob> m_rule;
    CLog* m_log = nullptr; // lent by the caller for one call; not owned
    CMessageAttachments m_messageAttachments;
    LONG m_replacementsTotal = 0;
    CInlineImagesProcessor m_inlineImages;
};
