#pragma once
// The processor of one outgoing message, handed out by GetProcessor: takes the message from
// detection to release (recipient gate, envelope log lines, skip rules, rule reload, directory
// lookup, CDO message over the SMTP content, rule choice, attachments, disclaimer insertion,
// inline images, sender correction, save, trace copies, result lines). Every failure inside ends
// as a log line; the message then leaves either processed as its rule says or as it came.

#include "common/Job.h"
#include "common/RefCountPtr.h"
#include "common/SenderDirectoryData.h"
#include "engine/MailMsgParser.h"
#include "engine/MailMsgStream.h"
#include "engine/ProcessorCollaborators.h"
#include "engine/RecipientsCollection.h"
#include "engine/SenderCorrection.h"
#include "include/ISMTPSinkProcessor.h"
#include "platform/cdo/Cdo.h"
#include "platform/com/ComPtrT.h"
#include "platform/smtpsvc/MailMsg.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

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

    // The rule choice's pattern match of an address or a directory value.
    static bool MatchAddressPattern(std::string value, std::string pattern);

    // Attachments: the rule's files (the number attached), the message's own attachments for
    // the placeholders, and the template images as related body parts.
    LONG AttachRuleFiles(IMessage* message);
    void CollectMessageAttachments(IMessage* message);
    void AddInlineImagesAsRelatedParts(IMessage* message);

    // Disclaimer insertion into the plain-text and the HTML body; 1 when something was added.
    // The HTML body comes last: the sender's data goes once the last body's templates are filled.
    int InsertPlainTextDisclaimer(CComPtrT<IMessage>& message, bool htmlFollows = false);
    int InsertHtmlDisclaimer(CComPtrT<IMessage>& message);

    // Placing a finished disclaimer into a body, before a marker phrase or at "@@DISCLAIMER@@"
    // as the rule says, else at the end. A null disclaimer counts as empty.
    std::u16string InsertIntoTextBody(const std::u16string& body, const char16_t* disclaimer);
    std::u16string InsertIntoHtmlBody(const std::u16string& body, const char16_t* disclaimer);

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

    // What the SMTP service says of the message.
    struct CEnvelope
    {
        std::string messageId;
        CRecipientsCollection recipients;
        DWORD size = 0;
    };
    // The message as a CDO message on a stream over the SMTP content.
    struct CCdoMessage
    {
        CComPtrT<IMessage> message;
        CComPtrT<CMailMsgStream> stream;
        CComPtrT<IDataSource> dataSource;
    };
    // The message's body parts and the ones that get a disclaimer.
    struct CBodyChoice
    {
        CComPtrT<IBodyPart> textPart;
        CComPtrT<IBodyPart> htmlPart;
        bool doText = false;
        bool doHtml = false;
    };
    // What the message got, for the result lines.
    struct CAdditions
    {
        LONG attached = 0;
        int textAdded = 0;
        int htmlAdded = 0;
    };

    RoadEnd RunRoad(IMailMsgProperties* message);
    void Reset();

    // The road's steps, in their order.
    CEnvelope ReadEnvelope(IMailMsgProperties& message);
    void LogDetection(const CEnvelope& envelope);
    void RequireSenderAddress();
    bool IsLeftAlone(CMailMsgParser& contentScan);
    void ReloadRules();
    template <class Store> void ReportRuleFileDamage(const Store& store, bool lastGoodInUse);
    void LookUpSender();
    CCdoMessage OpenCdoMessage(IMailMsgProperties* message);
    std::u16string ReadIncomingSender(IMessage& message);
    bool ChooseRule(const CRecipientsCollection& recipients, IMessage* message);
    bool RuleHasWork();
    bool ChooseBodies(IMessage& message, CBodyChoice& bodies);
    void LogFormat(const CBodyChoice& bodies);
    CAdditions AddDisclaimers(CComPtrT<IMessage>& message, const CBodyChoice& bodies);
    bool Save(CCdoMessage& cdo, const CSenderCorrection& correction, const std::string& messageId,
              const std::string& incomingSender, IMailMsgProperties* message);
    void LogResult(const CAdditions& additions, IMessage& message);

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
