/*
 * Implements the COM sink object that adds a rule's disclaimers and files to outgoing messages.
 * ProcessMessage runs one road per message: it screens recipients, reads and logs the envelope,
 * and skips signed, encrypted and calendar mail. It then reloads the shared rule store under its
 * lock, looks the sender up in the directory and opens the message through CDO over a stream on
 * the mail message. Last, it chooses and copies a rule, inserts text and HTML disclaimers,
 * attachments and inline images, and saves. The steps share the log, sender, subject, directory
 * data, rule copy and replacement count as members, so RunRoad's order matters and Reset follows
 * each message.
 */
#include "engine/SMTPSinkProcessor.h"

#include "common/JobsStore.h"
#include "common/VYRException.h"
#include "engine/Bstr.h"
#include "engine/CdoText.h"
#include "engine/HtmlDisclaimerInserter.h"
#include "engine/ProcessorLogText.h"
#include "engine/RuleSelector.h"
#include "engine/TextDisclaimerInserter.h"
#include "engine/VYRDisclaimerProcessorModule.h"
#include "platform/adsi/LdapText.h"
#include "platform/com/ComCreate.h"
#include "platform/com/ComError.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"

#include <filesystem>
#include <new>

namespace
{
constexpr const char* kSourceFile = "SMTPSinkProcessor.cpp";
// The source name the fatal-error line shows, as the service's administrators know it.
constexpr const char* kFatalErrorSource = ".\\SMTPSinkProcessor.cpp";
constexpr int kFatalErrorLine = 326;

// GetStringA is given one byte less than each zeroed buffer, so the last byte stays zero and the
// string ends even when the property fills the rest.
constexpr DWORD kPropertyBufferSize = 256;
constexpr DWORD kMessageIdBufferSize = 1024;

// A log that writes nowhere, for a call that lent none.
class CNullLog final : public CProcessorLog
{
public:
    std::string GetFileName() const override { return {}; }
    std::string GetHeader() const override { return {}; }
};

CProcessorLog& NullLog()
{
    // A function-local static is built once, on first use, with thread-safe initialization by the
    // language, so every call without a log shares this one instance.
    static CNullLog log;
    return log;
}

// The store's own lock where it has one (it then covers the store's every reload and use in
// this library), else the module's.
template <class Store> auto LockRuleStore(Store& store)
{
    // The choice is made at compile time; the returned lock object holds the lock until the
    // caller's variable goes out of scope.
    if constexpr (requires { store.Lock(); })
        return store.Lock();
    else
        return std::unique_lock<std::mutex>(GetProcessorModule().GetRuleStoreLock());
}

// The per-message reload: the cheap form that reuses unchanged rules where the store has it.
template <class Store> BOOL ReloadRuleStore(Store& store, HMODULE module)
{
    // The store's BOOL result is passed through; zero means the rules could not be loaded.
    if constexpr (requires { store.Refresh(module); })
        return store.Refresh(module);
    else
        return store.Init(module);
}

// The chosen rule as the rest of the road reads it, in an object of its own: the store's rules
// and their holders count references without a lock, so after the choice nothing of the store
// is touched and another call may reload it meanwhile. The sender sets stay empty, since only
// the rule choice reads them; the marker phrases and replacement tables are shared, not copied,
// as they are never changed in place and their holders are counted atomically.
CRefCountPtr<CJob> PrivateCopyOf(const CJob& rule, HMODULE module)
{
    // The copy belongs to this sink object alone and is released in Reset.
    CRefCountPtr<CJob> copy(new CJob(module));
    copy->SetName(rule.GetName());
    copy->SetActive(rule.GetActive());
    copy->SetUseTextDisclaimer(rule.GetUseTextDisclaimer());
    copy->SetTextTemplate(rule.GetTextTemplate());
    copy->SetTextTemplateTop(rule.GetTextTemplateTop());
    copy->SetUseHtmlDisclaimer(rule.GetUseHtmlDisclaimer());
    copy->SetHtmlTemplate(rule.GetHtmlTemplate());
    copy->SetHtmlTemplateTop(rule.GetHtmlTemplateTop());
    copy->SetInsertAtText(rule.GetInsertAtText());
    copy->ShareMarkersAndReplacementsOf(rule);
    copy->SetTextUmlauts(rule.GetTextUmlauts());
    copy->SetHtmlUmlauts(rule.GetHtmlUmlauts());
    copy->SetAttachFile(rule.GetAttachFile());
    copy->SetAttachments(rule.GetAttachments());
    copy->SetUseDynamicFiles(rule.GetUseDynamicFiles());
    copy->SetDynamicTextFile(rule.GetDynamicTextFile());
    copy->SetDynamicHtmlFile(rule.GetDynamicHtmlFile());
    copy->SetExtendedOptions(rule.GetExtendedOptions());
    return copy;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Object

CSMTPSinkProcessor* CSMTPSinkProcessor::Create()
{
    // On lack of memory this returns null instead of throwing, so the caller has to check.
    return new (std::nothrow) CSMTPSinkProcessor();
}

CSMTPSinkProcessor::CSMTPSinkProcessor()
{
    // This is paired with Unlock in the destructor, so the module stays locked for as long as any
    // instance lives.
    GetProcessorModule().Lock();
}

CSMTPSinkProcessor::~CSMTPSinkProcessor()
{
    GetProcessorModule().Unlock();
}

HRESULT CSMTPSinkProcessor::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // Only IUnknown and ISMTPSinkProcessor are served, and the out pointer is null on every
    // failure, as COM requires.
    if (iid != IID_IUnknown && iid != IID_ISMTPSinkProcessor)
        return E_NOINTERFACE;
    *object = static_cast<ISMTPSinkProcessor*>(this);
    // A returned interface carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
}

ULONG CSMTPSinkProcessor::AddRef()
{
    return static_cast<ULONG>(++m_references);
}

ULONG CSMTPSinkProcessor::Release()
{
    // The count is copied to a local before the delete, so nothing of the object is read after it
    // is gone.
    const LONG remaining = --m_references;
    if (remaining == 0)
        delete this;
    return static_cast<ULONG>(remaining);
}

// ---------------------------------------------------------------------------------------------
// The road

HRESULT CSMTPSinkProcessor::ProcessMessage(CLog* log, DWORD /*reserved1*/, DWORD /*reserved2*/,
                                           IMailMsgProperties* message, DWORD /*reserved3*/)
{
    // Later steps log through m_log without a null check, so a missing log is replaced by the
    // shared silent one.
    m_log = log != nullptr ? log : &NullLog();
    try
    {
        // How the road ended is not used here; each skip is logged by the step that decides it.
        RunRoad(message);
    }
    catch (const CVYRException& exception)
    {
        // The program's own exceptions carry their text; any other exception is logged as a fatal
        // error naming the subject.
        m_log->Error(ExceptionText(exception).c_str());
    }
    catch (...)
    {
        m_log->ErrorFormat("Fatal error. Email: %s, File: %s, Line: %d", m_subject.c_str(), kFatalErrorSource,
                           kFatalErrorLine);
    }
    // The reset runs on every exit: the rule copy and the directory data belong to this message.
    try
    {
        // This is wrapped so a failure while clearing cannot escape; the sink always returns S_OK,
        // and failures show only in the log.
        Reset();
    }
    catch (...)
    {
    }
    return S_OK;
}

void CSMTPSinkProcessor::Reset()
{
    m_senderData.Clear();
    m_rule.Release();
}

CSMTPSinkProcessor::RoadEnd CSMTPSinkProcessor::RunRoad(IMailMsgProperties* message)
{
    // The insertion steps add to this count, so it must start at zero for each message.
    m_replacementsTotal = 0;
    // The message is left alone if its recipients cannot be read, or if every recipient has the
    // local-domain property.
    if (message == nullptr || !HasRecipientWithoutProperty(message, m_log))
        return RoadEnd::Early;
    // ReadEnvelope also sets m_subject and m_sender, which LogDetection and RequireSenderAddress
    // read next.
    const CEnvelope envelope = ReadEnvelope(*message);
    LogDetection(envelope);
    RequireSenderAddress();

    // The parser must stay alive to the end, because its sender is needed again for the correction
    // before saving.
    CMailMsgParser contentScan(message);
    if (IsLeftAlone(contentScan))
        return RoadEnd::Early;
    // Rules are reloaded only after the skip checks pass; a failed reload throws and ends the
    // road.
    ReloadRules();
    LookUpSender();

    // The CDO object holds the message, its data source and the stream under them, so it must stay
    // alive through Save.
    CCdoMessage cdo = OpenCdoMessage(message);
    const std::u16string cdoFrom = ReadIncomingSender(*cdo.message.Get());
    const std::string incomingSender = ToAnsi(cdoFrom);
    // RuleHasWork dereferences m_rule, so it runs only after a rule has been chosen.
    if (!ChooseRule(envelope.recipients, cdo.message.Get()) || !RuleHasWork())
        return RoadEnd::Early;

    // The list is read before any rule file is attached, so it names only the attachments the
    // message came with.
    CollectMessageAttachments(cdo.message.Get());
    CBodyChoice bodies;
    if (!ChooseBodies(*cdo.message.Get(), bodies))
        return RoadEnd::Early;
    LogFormat(bodies);
    const CAdditions additions = AddDisclaimers(cdo.message, bodies);

    // The correction is built from the sender in the SMTP content and the sender CDO reports, and
    // Save applies it.
    const CSenderCorrection correction(contentScan.GetFrom(), cdoFrom);
    if (!Save(cdo, correction, envelope.messageId, incomingSender, message))
        return RoadEnd::Early;
    LogResult(additions, *cdo.message.Get());
    return RoadEnd::Finished;
}

CSMTPSinkProcessor::CEnvelope CSMTPSinkProcessor::ReadEnvelope(IMailMsgProperties& message)
{
    char subject[kPropertyBufferSize] = {};
    message.GetStringA(MAILMSG_PROP_SUBJECT, kPropertyBufferSize - 1, subject);
    m_subject = subject;
    char sender[kPropertyBufferSize] = {};
    message.GetStringA(MAILMSG_PROP_SENDER_SMTP, kPropertyBufferSize - 1, sender);
    m_sender = sender;

    CEnvelope envelope;
    char messageId[kMessageIdBufferSize] = {};
    message.GetStringA(MAILMSG_PROP_MESSAGE_ID, kMessageIdBufferSize - 1, messageId);
    envelope.messageId = messageId;
    envelope.recipients.Load(&message);
    message.GetDWORD(MAILMSG_PROP_SIZE, &envelope.size);
    return envelope;
}

void CSMTPSinkProcessor::LogDetection(const CEnvelope& envelope)
{
    m_log->Info(" ");
    m_log->Info("New outgoing message detected:");
    m_log->InfoFormat("\tSubject: %s", m_subject.c_str());
    m_log->InfoFormat("\tRecipient: %s", envelope.recipients.Join("; ").c_str());
    m_log->InfoFormat("\tOriginal-Size: %d         MessageID: %s", static_cast<int>(envelope.size),
                      envelope.messageId.c_str());
}

void CSMTPSinkProcessor::RequireSenderAddress()
{
    // Trimming makes an address of spaces alone count as empty, which stops the message with an
    // exception.
    m_sender = TrimWhiteSpace(m_sender);
    if (m_sender.empty())
        throw CVYRTextException(VYR_NESTED "Empty sender address.", kSourceFile, 78);
}

// Signed or encrypted mail and meeting requests or responses leave as they came.
bool CSMTPSinkProcessor::IsLeftAlone(CMailMsgParser& contentScan)
{
    // Parse sets the flags, so it has to run before they are read.
    contentScan.Parse();
    m_log->InfoFormat("\tSender (SMTP-In): %s", contentScan.GetFrom().c_str());
    if (contentScan.m_signedOrEncrypted)
    {
        m_log->Info(VYR_SKIP "Skipping e-mail because it is digitally signed or encrypted.");
        return true;
    }
    if (contentScan.m_calendar)
    {
        m_log->Info(VYR_SKIP "Skipping e-mail because it is a meeting request/response.");
        return true;
    }
    return false;
}

// Calls through other sink objects share the store: never reload it while another call reloads
// or reads it.
void CSMTPSinkProcessor::ReloadRules()
{
    // The lock is held through the reload and the damage report, so no other call reads a store
    // that is half loaded.
    const auto storeLock = LockRuleStore(GetJobsStore());
    const BOOL loaded = ReloadRuleStore(GetJobsStore(), GetProcessorModule().GetModuleInstance());
    ReportRuleFileDamage(GetJobsStore(), loaded != 0);
    // The exception is caught and logged in ProcessMessage, and the road ends before any
    // disclaimer is added.
    if (loaded == 0)
        throw CVYRTextException("Corrupted program settings. Reconfigure settings.", kSourceFile, 110);
}

// Said with every message while the file stays damaged: the rules in use are no longer those
// that the administrator sees in the file.
template <class Store> void CSMTPSinkProcessor::ReportRuleFileDamage(const Store& store, bool lastGoodInUse)
{
    // For a store without GetDamage this compiles to nothing; the final text tells whether the
    // reload kept the last good rules or left none.
    if constexpr (requires { store.GetDamage(); })
        if (const std::string& damage = store.GetDamage(); !damage.empty())
            m_log->ErrorFormat("\tError:  The rule file %s is damaged: %s. %s", store.GetFilePath().c_str(),
                               damage.c_str(),
                               lastGoodInUse ? "The rules last read from it whole stay in use."
                                             : "No rule is in use until it is whole again.");
}

void CSMTPSinkProcessor::LookUpSender()
{
    const std::string filter = "(&(objectCategory=person)(mail=" + EscapeFilterValue(m_sender) + "))";
    // A failed lookup is only logged and the road goes on; if the directory data then has no
    // canonical name, Select finds no rule.
    if (m_senderData.LookupSenderInDirectory(filter))
        return;
    m_log->Error("\tError:  Failed to get sender's data from ActiveDirectory (which is actually necessary "
                 "for processing).");
    // The administrator needs the reason: which directory, which step, what went wrong (a hold-off
    // names itself and the directory's last error).
    const std::string& reason = m_senderData.GetFailureReason();
    if (!reason.empty())
        m_log->Error(("\t" + reason).c_str());
}

CSMTPSinkProcessor::CCdoMessage CSMTPSinkProcessor::OpenCdoMessage(IMailMsgProperties* message)
{
    CCdoMessage cdo;
    // E_NOINTERFACE does not throw here; the null check below then turns a missing object into
    // E_POINTER.
    const HRESULT created =
        CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_ALL, IID_IMessage, cdo.message.OutVoid());
    if (FAILED(created) && created != E_NOINTERFACE)
        ThrowComError(created);
    if (!cdo.message)
        ThrowComError(E_POINTER);

    // The nothrow new yields null on failure, which the next check treats like an invalid stream.
    cdo.stream = CComPtrT<CMailMsgStream>(new (std::nothrow) CMailMsgStream(message));
    if (!cdo.stream || !cdo.stream->IsValid())
        throw CVYRTextException("\tFailed to create a CDO message.", kSourceFile, 125);

    // Success is judged by whether a data source came back, not by a returned status.
    cdo.message->get_DataSource(&cdo.dataSource);
    if (!cdo.dataSource)
        ThrowComError(E_POINTER, cdo.message.Get());
    const CBstr streamInterface(u"IStream");
    // The data source opened on the stream over the mail message is the same one whose Save is
    // called later.
    const HRESULT opened =
        cdo.dataSource->OpenObject(static_cast<IStream*>(cdo.stream.Get()), streamInterface.Get());
    if (FAILED(opened))
        throw CVYROLEException(static_cast<DWORD>(opened), "\tFailed to open a stream on data source.",
                               kSourceFile, 130);
    return cdo;
}

std::u16string CSMTPSinkProcessor::ReadIncomingSender(IMessage& message)
{
    CBstr from;
    CheckComResult(message.get_From(&from), &message);
    std::u16string sender = from.Text();
    m_log->InfoFormat("\tSender (In):      %s", ToAnsi(sender).c_str());
    return sender;
}

// On the store as the last reload left it; the chosen rule is copied so that the store is free
// again for other calls.
bool CSMTPSinkProcessor::ChooseRule(const CRecipientsCollection& recipients, IMessage* message)
{
    {
        // The braces end the lock's scope right after the copy, so the logging below runs without
        // the lock.
        const auto storeLock = LockRuleStore(GetJobsStore());
        const CRefCountPtr<CJob> chosen =
            CRuleSelector(m_senderData, m_sender, m_subject).Select(recipients, message);
        if (chosen)
            m_rule = PrivateCopyOf(*chosen, GetProcessorModule().GetModuleInstance());
    }
    // The last Reset released m_rule, so it is set here only when this message found a rule.
    if (m_rule)
        return true;
    m_log->Info(VYR_SKIP "No disclaimer defined for this sender.");
    return false;
}

bool CSMTPSinkProcessor::RuleHasWork()
{
    const CJob& rule = *m_rule;
    // A dynamic file counts only when dynamic files are on and its path is not empty; attachments
    // likewise need both the flag and a path.
    const bool dynamicText = rule.GetUseDynamicFiles() && !rule.GetDynamicTextFile().empty();
    const bool dynamicHtml = rule.GetUseDynamicFiles() && !rule.GetDynamicHtmlFile().empty();
    const bool attachments = rule.GetAttachFile() && !rule.GetAttachments().empty();
    if (rule.GetUseTextDisclaimer() || rule.GetUseHtmlDisclaimer() || attachments || dynamicText ||
        dynamicHtml)
        return true;
    m_log->Info(VYR_SKIP "Skipping e-mail because there is no disclaimer nor files to attach.");
    return false;
}

// A message with neither body still gets a text body when the rule has text to add.
bool CSMTPSinkProcessor::ChooseBodies(IMessage& message, CBodyChoice& bodies)
{
    // A throw while fetching a part leaves that part null, so the body is treated as absent
    // instead of ending the road.
    try
    {
        message.get_TextBodyPart(&bodies.textPart);
    }
    catch (...)
    {
        bodies.textPart.Release();
    }
    try
    {
        message.get_HTMLBodyPart(&bodies.htmlPart);
    }
    catch (...)
    {
        bodies.htmlPart.Release();
    }
    const CJob& rule = *m_rule;
    const bool textWanted =
        rule.GetUseTextDisclaimer() || (rule.GetUseDynamicFiles() && !rule.GetDynamicTextFile().empty());
    const bool htmlWanted =
        rule.GetUseHtmlDisclaimer() || (rule.GetUseDynamicFiles() && !rule.GetDynamicHtmlFile().empty());
    bodies.doText = textWanted && bodies.textPart;
    bodies.doHtml = htmlWanted && bodies.htmlPart;
    // Example: a rule with only a text disclaimer, on a message with just an HTML body, gives
    // doText false for lack of a text part and doHtml false since HTML is not wanted, so doText is
    // set and the text disclaimer still goes in.
    if (textWanted && !bodies.doText && !bodies.doHtml)
        bodies.doText = true;
    if (bodies.doText || bodies.doHtml)
        return true;
    m_log->Info(VYR_SKIP "Skipping e-mail because there is no disclaimer defined for this body type.");
    return false;
}

void CSMTPSinkProcessor::LogFormat(const CBodyChoice& bodies)
{
    // The result is HTML, PlainText or HTML+PlainText, by which body parts exist, not by which
    // will be changed.
    std::string format = bodies.htmlPart ? "HTML" : "";
    if (bodies.textPart)
        format += std::string(format.empty() ? "" : "+") + "PlainText";
    m_log->InfoFormat("\tFormat: %s", format.c_str());
}

CSMTPSinkProcessor::CAdditions CSMTPSinkProcessor::AddDisclaimers(CComPtrT<IMessage>& message,
                                                                  const CBodyChoice& bodies)
{
    CAdditions additions;
    // Rule files are attached before the bodies change, and their count goes into the result line.
    additions.attached = AttachRuleFiles(message.Get());
    // doHtml is passed on so the text inserter clears the sender data only when no HTML inserter
    // still needs it.
    additions.textAdded = bodies.doText ? InsertPlainTextDisclaimer(message, bodies.doHtml) : 0;
    additions.htmlAdded = bodies.doHtml ? InsertHtmlDisclaimer(message) : 0;
    // The pictures belong to the HTML disclaimer: none without it.
    if (additions.htmlAdded)
        AddInlineImagesAsRelatedParts(message.Get());
    return additions;
}

// The subject is put back as CDO reads it, so that the save writes it anew.
bool CSMTPSinkProcessor::Save(CCdoMessage& cdo, const CSenderCorrection& correction,
                              const std::string& messageId, const std::string& incomingSender,
                              IMailMsgProperties* message)
{
    try
    {
        CBstr subject;
        CheckComResult(cdo.message->get_Subject(&subject), cdo.message.Get());
        CheckComResult(cdo.message->put_Subject(subject.Get()), cdo.message.Get());
        // The sender correction is applied before the save, so it is written with the rest of the
        // message.
        correction.Apply(*cdo.message.Get(), *m_log);
        CheckComResult(cdo.dataSource->Save(), cdo.dataSource.Get());
        // Trace copies are written only after the data source saved without error.
        WriteTraceCopies(messageId, incomingSender, cdo.message.Get(), message, m_log);
    }
    catch (const CComError& error)
    {
        m_log->ErrorFormat("\tFailed to save changes. %s - %s", error.ErrorMessage(),
                           error.DescriptionA().c_str());
        return false;
    }
    return true;
}

void CSMTPSinkProcessor::LogResult(const CAdditions& additions, IMessage& message)
{
    std::string added = additions.htmlAdded ? "HTML" : "";
    if (additions.textAdded)
        added += std::string(added.empty() ? "" : "+") + "PlainText";
    // m_rule is the private copy, still held until Reset runs.
    m_log->InfoFormat("\tMessage processed based on rule [%s]:", m_rule->GetName().c_str());
    m_log->InfoFormat("\tDisclaimer(s) added: %s | %d replacements | %d file(s) attached", added.c_str(),
                      static_cast<int>(m_replacementsTotal), static_cast<int>(additions.attached));
    m_log->Info("\tMessage released back to SMTP");
    CBstr outgoingFrom;
    // The sender is read after the save, so the log shows the sender as the message leaves.
    CheckComResult(message.get_From(&outgoingFrom), &message);
    m_log->InfoFormat("\tSender (Out):     %s", ToAnsi(outgoingFrom.Text()).c_str());
}

// ---------------------------------------------------------------------------------------------
// Recipient gate

bool CSMTPSinkProcessor::HasRecipientWithoutProperty(IMailMsgProperties* message, CLog* /*log*/)
{
    CComPtrT<IMailMsgRecipients> recipients;
    // If the recipients interface or its count cannot be had, the message counts as having no such
    // recipient and is skipped.
    HRESULT result = message->QueryInterface(IID_IMailMsgRecipients, recipients.OutVoid());
    if (FAILED(result) || !recipients)
        return false;

    DWORD count = 0;
    if (FAILED(recipients->Count(&count)))
        return false;
    for (DWORD index = 0; index < count; ++index)
    {
        char address[kPropertyBufferSize] = {};
        recipients->GetStringA(index, MAILMSG_RCPT_ADDRESS_SMTP, kPropertyBufferSize - 1, address);
        char localDomain[kPropertyBufferSize] = {};
        if (FAILED(recipients->GetStringA(index, MAILMSG_RCPT_LOCAL_DOMAIN, kPropertyBufferSize - 1,
                                          localDomain)))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Rule choice

bool CSMTPSinkProcessor::MatchAddressPattern(std::string value, std::string pattern)
{
    // This forwards so that callers of this class use the same matching as the rule choice.
    return CRuleSelector::MatchAddressPattern(std::move(value), std::move(pattern));
}

// ---------------------------------------------------------------------------------------------
// Attachments

LONG CSMTPSinkProcessor::AttachRuleFiles(IMessage* message)
{
    const CStrVector<0> paths = m_rule->GetAttachments();
    if (!m_rule->GetAttachFile() || paths.empty())
        return 0;

    LONG attached = 0;
    for (const std::string& path : paths)
    {
        std::error_code ignored;
        // The error_code overload does not throw; a failed check counts as a missing file, which
        // is logged and skipped.
        if (!std::filesystem::exists(CodePagePathToFileSystem(path), ignored))
        {
            m_log->ErrorFormat(VYR_NESTED "Attachment \"%s\" does not exist.", path.c_str());
            continue;
        }
        try
        {
            const CBstr url(ToWide(path));
            const CBstr empty(u"");
            CComPtrT<IBodyPart> part;
            // A file is counted only when CDO accepted it; a failure is logged and the next path
            // is tried.
            CheckComResult(message->AddAttachment(url.Get(), empty.Get(), empty.Get(), &part), message);
            ++attached;
        }
        catch (const CComError& error)
        {
            m_log->ErrorFormat(VYR_NESTED "Failed to attach file \"%s\". %s - %s", path.c_str(),
                               error.ErrorMessage(), error.DescriptionA().c_str());
        }
        catch (...)
        {
            m_log->ErrorFormat(VYR_NESTED "Failed to attach file \"%s\".", path.c_str());
        }
    }
    return attached;
}

void CSMTPSinkProcessor::CollectMessageAttachments(IMessage* message)
{
    // The list is cleared first so that names from an earlier message never remain.
    m_messageAttachments.Clear();
    try
    {
        CComPtrT<IBodyParts> parts;
        CheckComResult(message->get_Attachments(&parts), message);
        if (!parts)
            ThrowComError(E_POINTER);
        LONG count = 0;
        CheckComResult(parts->get_Count(&count), parts.Get());
        // The count stands even when a name cannot be read.
        m_messageAttachments.SetCount(count);
        // Items of the collection are numbered from 1 to count.
        for (LONG index = 1; index <= count; ++index)
        {
            CComPtrT<IBodyPart> part;
            CheckComResult(parts->get_Item(index, &part), parts.Get());
            if (!part)
                ThrowComError(E_POINTER);
            CBstr name;
            CheckComResult(part->get_FileName(&name), part.Get());
            m_messageAttachments.AddName(ToAnsi(name.Text()));
        }
    }
    catch (...)
    {
    }
}

void CSMTPSinkProcessor::AddInlineImagesAsRelatedParts(IMessage* message)
{
    // The pairs come from m_inlineImages, the member the HTML inserter is given; each holds a file
    // path and its content id.
    const CInlineImagePairs images = GetInlineImagePairs(m_inlineImages);
    for (const auto& [path, contentId] : images)
    {
        try
        {
            const CBstr url(path);
            const CBstr reference(contentId);
            const CBstr empty(u"");
            CComPtrT<IBodyPart> part;
            CheckComResult(message->AddRelatedBodyPart(url.Get(), reference.Get(), cdoRefTypeLocation,
                                                       empty.Get(), empty.Get(), &part),
                           message);
            if (!part)
                ThrowComError(E_POINTER);
            CComPtrT<IFields> fields;
            CheckComResult(part->get_Fields(&fields), part.Get());
            if (!fields)
                ThrowComError(E_POINTER);
            CComPtrT<IField> field;
            const CBstr fieldName(cdoFieldContentId);
            CheckComResult(fields->get_Item(fieldName.Get(), &field), fields.Get());
            if (!field)
                ThrowComError(E_POINTER);
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_BSTR;
            // Example: content id logo1 is stored as <logo1>.
            value.bstrVal = SysAllocString(u"<" + contentId + u">");
            const HRESULT put = field->put_Value(value);
            // The variant is cleared before the result is checked, so the string is freed even
            // when put_Value failed.
            VariantClear(&value);
            CheckComResult(put, field.Get());
            // Update writes the changed field back to the part.
            CheckComResult(fields->Update(), fields.Get());
        }
        catch (const CComError&)
        {
            // A failed image is logged and skipped, and the remaining images are still added.
            m_log->ErrorFormat("\tError converting inline image %s - %s", ToAnsi(contentId).c_str(),
                               ToAnsi(path).c_str());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Insertion

int CSMTPSinkProcessor::InsertPlainTextDisclaimer(CComPtrT<IMessage>& message, bool htmlFollows)
{
    // The inserter reads the rule copy, the sender data and the original attachment names, and its
    // replacements are added to the message total.
    CTextDisclaimerInserter inserter(*m_rule, m_senderData, m_messageAttachments, *m_log);
    if (!htmlFollows)
        inserter.WhenTemplatesFilled([this] { m_senderData.Clear(); });
    const int added = inserter.Insert(message);
    m_replacementsTotal += inserter.GetReplacementsCount();
    return added;
}

int CSMTPSinkProcessor::InsertHtmlDisclaimer(CComPtrT<IMessage>& message)
{
    CHtmlDisclaimerInserter inserter(*m_rule, m_senderData, m_messageAttachments, m_inlineImages, *m_log);
    // The HTML inserter always runs last, so it clears the sender data once its templates are
    // filled.
    inserter.WhenTemplatesFilled([this] { m_senderData.Clear(); });
    const int added = inserter.Insert(message);
    m_replacementsTotal += inserter.GetReplacementsCount();
    return added;
}

// Placing never logs.
std::u16string CSMTPSinkProcessor::InsertIntoTextBody(const std::u16string& body, const char16_t* disclaimer)
{
    // A temporary inserter is used only to place the text, and NullLog keeps it from writing
    // anything.
    return CTextDisclaimerInserter(*m_rule, m_senderData, m_messageAttachments, NullLog())
        .Place(body, disclaimer);
}

std::u16string CSMTPSinkProcessor::InsertIntoHtmlBody(const std::u16string& body, const char16_t* disclaimer)
{
    return CHtmlDisclaimerInserter(*m_rule, m_senderData, m_messageAttachments, m_inlineImages, NullLog())
        .Place(body, disclaimer);
}
