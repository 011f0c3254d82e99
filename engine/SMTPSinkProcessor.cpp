#include "engine/SMTPSinkProcessor.h"

#include "common/JobsStore.h"
#include "common/Paths.h"
#include "common/PlaceholderCatalog.h"
#include "common/TextFile.h"
#include "common/VYRException.h"
#include "engine/BodySearch.h"
#include "engine/MailMsgParser.h"
#include "engine/MailMsgStream.h"
#include "engine/RecipientsCollection.h"
#include "engine/RegExpReplacer.h"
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

constexpr DWORD kPropertyBufferSize = 256;
constexpr DWORD kMessageIdBufferSize = 1024;
// GetErrorMessage's buffer: 256 characters with a capacity of 255.
constexpr UINT kErrorTextCapacity = 255;

// Skip lines and the nested steps' lines are indented with blanks.
#define VYR_SKIP "                      "
#define VYR_NESTED "                     "

constexpr char16_t kHtmlBreak[] = u"<br>";
constexpr char16_t kLineEnd[] = u"\r\n";
constexpr char16_t kSpellERepairPattern[] =
    u"%%(\\b|\\n)*<(\\b|\\n)*span(\\b|\\n)*class(\\b|\\n)*=(\\b|\\n)*SpellE(\\b|\\n)*>";
constexpr char16_t kSpellERepairReplacement[] = u"<span  class=SpellE>%%";

// A log that writes nowhere, for a call that lent none.
class CNullLog final : public CProcessorLog
{
public:
    std::string GetFileName() const override { return {}; }
    std::string GetHeader() const override { return {}; }
};

CProcessorLog& NullLog()
{
    static CNullLog log;
    return log;
}

std::string ExceptionText(const CVYRException& exception)
{
    char text[kErrorTextCapacity + 1] = {};
    exception.GetErrorMessage(text, kErrorTextCapacity);
    return text;
}

// A BSTR owned for the length of one call.
class CBstr
{
public:
    CBstr() = default;
    explicit CBstr(std::u16string_view text) : m_text(SysAllocString(text))
    {
        if (m_text == nullptr)
            throw std::bad_alloc();
    }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    ~CBstr() { SysFreeString(m_text); }

    BSTR* operator&()
    {
        SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    BSTR Get() const { return m_text; }
    std::u16string Text() const { return BstrToString(m_text); }

private:
    BSTR m_text = nullptr;
};

std::string ToAnsi(std::u16string_view text)
{
    return WideToMultiByte(text, CP_ACP);
}

std::u16string ToWide(std::string_view text)
{
    return MultiByteToWide(text, CP_ACP);
}

// A body property read inside a guard: any failure gives the empty text.
std::u16string ReadBodyOrEmpty(IMessage* message, HRESULT (IMessage::*getter)(BSTR*))
{
    try
    {
        if (message == nullptr)
            return {};
        CBstr text;
        (message->*getter)(&text);
        return text.Text();
    }
    catch (...)
    {
        return {};
    }
}

std::u16string RemoveFirstDisclaimerMarker(std::u16string text)
{
    const int position = FindDisclaimerMarker(text);
    if (position >= 0)
        text.erase(static_cast<std::size_t>(position), std::char_traits<char16_t>::length(kDisclaimerMarker));
    return text;
}

// The store's own lock where it has one (it then covers the store's every reload and use in
// this library), else the module's.
template <class Store> auto LockRuleStore(Store& store)
{
    if constexpr (requires { store.Lock(); })
        return store.Lock();
    else
        return std::unique_lock<std::mutex>(GetProcessorModule().GetRuleStoreLock());
}

// The per-message reload: the cheap form that reuses unchanged rules where the store has it.
template <class Store> BOOL ReloadRuleStore(Store& store, HMODULE module)
{
    if constexpr (requires { store.Refresh(module); })
        return store.Refresh(module);
    else
        return store.Init(module);
}

// The chosen rule as the rest of the road reads it, in an object of its own: the store's rules
// and their holders count references without a lock, so after the choice nothing of the store
// is touched and another call may reload it meanwhile. The sender sets stay empty, since only
// the rule choice reads them.
CRefCountPtr<CJob> PrivateCopyOf(const CJob& rule, HMODULE module)
{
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
    copy->SetTextMarkers(rule.GetTextMarkers());
    copy->SetHtmlMarkers(rule.GetHtmlMarkers());
    copy->SetTextUmlauts(rule.GetTextUmlauts());
    copy->SetHtmlUmlauts(rule.GetHtmlUmlauts());
    copy->SetTextReplacements(rule.GetTextReplacements());
    copy->SetHtmlReplacements(rule.GetHtmlReplacements());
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
    return new (std::nothrow) CSMTPSinkProcessor();
}

CSMTPSinkProcessor::CSMTPSinkProcessor()
{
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
    if (iid != IID_IUnknown && iid != IID_ISMTPSinkProcessor)
        return E_NOINTERFACE;
    *object = static_cast<ISMTPSinkProcessor*>(this);
    AddRef();
    return S_OK;
}

ULONG CSMTPSinkProcessor::AddRef()
{
    return static_cast<ULONG>(++m_references);
}

ULONG CSMTPSinkProcessor::Release()
{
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
    m_log = log != nullptr ? log : &NullLog();
    try
    {
        RunRoad(message);
    }
    catch (const CVYRException& exception)
    {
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
    // 1. Recipient gate.
    m_replacementsTotal = 0;
    if (message == nullptr || !HasRecipientWithoutProperty(message, m_log))
        return RoadEnd::Early;

    // 2. Envelope.
    char subject[kPropertyBufferSize] = {};
    message->GetStringA(MAILMSG_PROP_SUBJECT, kPropertyBufferSize - 1, subject);
    m_subject = subject;
    char sender[kPropertyBufferSize] = {};
    message->GetStringA(MAILMSG_PROP_SENDER_SMTP, kPropertyBufferSize - 1, sender);
    m_sender = sender;
    char messageId[kMessageIdBufferSize] = {};
    message->GetStringA(MAILMSG_PROP_MESSAGE_ID, kMessageIdBufferSize - 1, messageId);
    CRecipientsCollection recipients;
    recipients.Load(message);
    DWORD size = 0;
    message->GetDWORD(MAILMSG_PROP_SIZE, &size);

    // 3. Detection lines.
    m_log->Info(" ");
    m_log->Info("New outgoing message detected:");
    m_log->InfoFormat("\tSubject: %s", m_subject.c_str());
    m_log->InfoFormat("\tRecipient: %s", recipients.Join("; ").c_str());
    m_log->InfoFormat("\tOriginal-Size: %d         MessageID: %s", static_cast<int>(size), messageId);

    // 4. Sender.
    m_sender = TrimWhiteSpace(m_sender);
    if (m_sender.empty())
        throw CVYRTextException(VYR_NESTED "Empty sender address.", kSourceFile, 78);

    // 5. Raw content scan and skips.
    CMailMsgParser contentScan(message);
    contentScan.Parse();
    m_log->InfoFormat("\tSender (SMTP-In): %s", contentScan.GetFrom().c_str());
    if (contentScan.m_signedOrEncrypted)
    {
        m_log->Info(VYR_SKIP "Skipping e-mail because it is digitally signed or encrypted.");
        return RoadEnd::Early;
    }
    if (contentScan.m_calendar)
    {
        m_log->Info(VYR_SKIP "Skipping e-mail because it is a meeting request/response.");
        return RoadEnd::Early;
    }

    // 6. Reload the rules. Calls through other sink objects share the store: never reload it
    // while another call reloads or reads it.
    {
        const auto storeLock = LockRuleStore(GetJobsStore());
        if (ReloadRuleStore(GetJobsStore(), GetProcessorModule().GetModuleInstance()) == 0)
            throw CVYRTextException("Corrupted program settings. Reconfigure settings.", kSourceFile, 110);
    }

    // 7. Directory lookup.
    const std::string filter = "(&(objectCategory=person)(mail=" + EscapeFilterValue(m_sender) + "))";
    if (!m_senderData.LookupSenderInDirectory(filter))
        m_log->Error(
            "\tError:  Failed to get sender's data from ActiveDirectory (which is actually necessary "
            "for processing).");

    // 8. The message as a CDO message on a stream over the SMTP content.
    CComPtrT<IMessage> cdoMessage;
    const HRESULT created =
        CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_ALL, IID_IMessage, cdoMessage.OutVoid());
    if (FAILED(created) && created != E_NOINTERFACE)
        ThrowComError(created);
    if (!cdoMessage)
        ThrowComError(E_POINTER);

    CMailMsgStream* newStream = new (std::nothrow) CMailMsgStream(message);
    CComPtrT<CMailMsgStream> stream(newStream);
    if (!stream || !stream->IsValid())
        throw CVYRTextException("\tFailed to create a CDO message.", kSourceFile, 125);

    CComPtrT<IDataSource> dataSource;
    cdoMessage->get_DataSource(&dataSource);
    if (!dataSource)
        ThrowComError(E_POINTER, cdoMessage.Get());
    const CBstr streamInterface(u"IStream");
    const HRESULT opened = dataSource->OpenObject(static_cast<IStream*>(stream.Get()), streamInterface.Get());
    if (FAILED(opened))
        throw CVYROLEException(static_cast<DWORD>(opened), "\tFailed to open a stream on data source.",
                               kSourceFile, 130);

    CBstr cdoFrom;
    CheckComResult(cdoMessage->get_From(&cdoFrom), cdoMessage.Get());
    const std::string incomingSender = ToAnsi(cdoFrom.Text());
    m_log->InfoFormat("\tSender (In):      %s", incomingSender.c_str());

    // 9. Rule choice, on the store as the last reload left it; the chosen rule is copied so
    // that the store is free again for other calls.
    {
        const auto storeLock = LockRuleStore(GetJobsStore());
        CRefCountPtr<CJob> chosen = SelectRule(recipients, cdoMessage.Get());
        if (chosen)
            m_rule = PrivateCopyOf(*chosen, GetProcessorModule().GetModuleInstance());
    }
    if (!m_rule)
    {
        m_log->Info(VYR_SKIP "No disclaimer defined for this sender.");
        return RoadEnd::Early;
    }

    // 10. Anything to do?
    const CJob& rule = *m_rule;
    const bool dynamicText = rule.GetUseDynamicFiles() && !rule.GetDynamicTextFile().empty();
    const bool dynamicHtml = rule.GetUseDynamicFiles() && !rule.GetDynamicHtmlFile().empty();
    const bool attachments = rule.GetAttachFile() && !rule.GetAttachments().empty();
    if (!rule.GetUseTextDisclaimer() && !rule.GetUseHtmlDisclaimer() && !attachments && !dynamicText &&
        !dynamicHtml)
    {
        m_log->Info(VYR_SKIP "Skipping e-mail because there is no disclaimer nor files to attach.");
        return RoadEnd::Early;
    }

    // 11. Body formats.
    CollectMessageAttachments(cdoMessage.Get());
    CComPtrT<IBodyPart> textPart;
    try
    {
        cdoMessage->get_TextBodyPart(&textPart);
    }
    catch (...)
    {
        textPart.Release();
    }
    CComPtrT<IBodyPart> htmlPart;
    try
    {
        cdoMessage->get_HTMLBodyPart(&htmlPart);
    }
    catch (...)
    {
        htmlPart.Release();
    }
    const bool textWanted = rule.GetUseTextDisclaimer() || dynamicText;
    const bool htmlWanted = rule.GetUseHtmlDisclaimer() || dynamicHtml;
    bool doText = textWanted && textPart;
    const bool doHtml = htmlWanted && htmlPart;
    if (textWanted && !doText && !doHtml)
        doText = true;
    if (!doText && !doHtml)
    {
        m_log->Info(VYR_SKIP "Skipping e-mail because there is no disclaimer defined for this body type.");
        return RoadEnd::Early;
    }

    // 12. Format line, from the parts found.
    std::string format = htmlPart ? "HTML" : "";
    if (textPart)
        format += std::string(format.empty() ? "" : "+") + "PlainText";
    m_log->InfoFormat("\tFormat: %s", format.c_str());

    // 13. Attachments and insertion.
    const LONG attached = AttachRuleFiles(cdoMessage.Get());
    const int textAdded = doText ? InsertPlainTextDisclaimer(cdoMessage) : 0;
    const int htmlAdded = doHtml ? InsertHtmlDisclaimer(cdoMessage) : 0;

    // 14. Template images.
    AddInlineImagesAsRelatedParts(cdoMessage.Get());

    // 15. Save.
    try
    {
        CBstr currentSubject;
        CheckComResult(cdoMessage->get_Subject(&currentSubject), cdoMessage.Get());
        CheckComResult(cdoMessage->put_Subject(currentSubject.Get()), cdoMessage.Get());

        const std::string rawFrom = contentScan.GetFrom();
        if (!rawFrom.empty() && rawFrom != incomingSender)
        {
            const CBstr corrected(ToWide(rawFrom));
            CheckComResult(cdoMessage->put_From(corrected.Get()), cdoMessage.Get());
            m_log->InfoFormat("\tSender (corrected-1): %s", rawFrom.c_str());
            try
            {
                CComPtrT<IFields> fields;
                CheckComResult(cdoMessage->get_Fields(&fields), cdoMessage.Get());
                CComPtrT<IField> field;
                const CBstr fieldName(cdoFieldFrom);
                CheckComResult(fields->get_Item(fieldName.Get(), &field), fields.Get());
                VARIANT value;
                VariantInit(&value);
                if (SUCCEEDED(field->get_Value(&value)) && value.vt == VT_BSTR)
                    m_log->InfoFormat("\tSender (corrected-2): %s",
                                      ToAnsi(BstrToString(value.bstrVal)).c_str());
                VariantClear(&value);
            }
            catch (...)
            {
            }
        }

        CheckComResult(dataSource->Save(), dataSource.Get());
        WriteTraceCopies(messageId, incomingSender, cdoMessage.Get(), message, m_log);
    }
    catch (const CComError& error)
    {
        m_log->ErrorFormat("\tFailed to save changes. %s - %s", error.ErrorMessage(),
                           error.DescriptionA().c_str());
        return RoadEnd::Early;
    }

    // 16. Result lines.
    std::string added = htmlAdded ? "HTML" : "";
    if (textAdded)
        added += std::string(added.empty() ? "" : "+") + "PlainText";
    m_log->InfoFormat("\tMessage processed based on rule [%s]:", rule.GetName().c_str());
    m_log->InfoFormat("\tDisclaimer(s) added: %s | %d replacements | %d file(s) attached", added.c_str(),
                      static_cast<int>(m_replacementsTotal), static_cast<int>(attached));
    m_log->Info("\tMessage released back to SMTP");
    CBstr outgoingFrom;
    CheckComResult(cdoMessage->get_From(&outgoingFrom), cdoMessage.Get());
    m_log->InfoFormat("\tSender (Out):     %s", ToAnsi(outgoingFrom.Text()).c_str());
    return RoadEnd::Finished;
}

// ---------------------------------------------------------------------------------------------
// Recipient gate

bool CSMTPSinkProcessor::HasRecipientWithoutProperty(IMailMsgProperties* message, CLog* /*log*/)
{
    CComPtrT<IMailMsgRecipients> recipients;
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

CRefCountPtr<CJob> CSMTPSinkProcessor::SelectRule(const CRecipientsCollection& recipients, IMessage* message)
{
    std::string canonicalName;
    if (!m_senderData.GetValue("%%canonicalName%%", canonicalName))
        return {};

    for (const CRefCountPtr<CJob>& listed : GetJobsStore())
    {
        const CRefCountPtr<CJob> rule = listed;
        if (!rule->GetActive())
            continue;

        if (rule->GetExcludeSenders())
        {
            const CRefCountPtr<CUsers> excluded = rule->GetExcludedSenders();
            if (excluded && (excluded->Find(canonicalName) || excluded->Find(m_sender)))
                continue;
        }
        if (!SenderMatchesRule(rule))
            continue;
        if (RecipientInExcludedDomain(recipients, rule.Get()))
            continue;

        if (rule->GetExcludeBySubject())
        {
            bool excluded = false;
            for (const std::string& phrase : rule->GetSubjectPhrases())
                if (!phrase.empty() && m_subject.find(phrase) != std::string::npos)
                {
                    excluded = true;
                    break;
                }
            if (excluded)
                continue;
        }

        if (rule->GetExcludeByBody())
        {
            // Each body is read anew for every rule that gets this far; an empty phrase is
            // contained in every body, the empty one included.
            const CStrVector<1> phrases = rule->GetBodyPhrases();
            auto containsPhrase = [&phrases](const std::string& body)
            {
                for (const std::string& phrase : phrases)
                    if (body.find(phrase) != std::string::npos)
                        return true;
                return false;
            };
            bool excluded = false;
            if (rule->GetUseTextDisclaimer())
                excluded = containsPhrase(ToAnsi(ReadBodyOrEmpty(message, &IMessage::get_TextBody)));
            if (!excluded && rule->GetUseHtmlDisclaimer())
                excluded = containsPhrase(ToAnsi(ReadBodyOrEmpty(message, &IMessage::get_HTMLBody)));
            if (excluded)
                continue;
        }
        return rule;
    }
    return {};
}

bool CSMTPSinkProcessor::SenderMatchesRule(CRefCountPtr<CJob> rule)
{
    std::string canonicalName;
    if (!m_senderData.GetValue("%%canonicalName%%", canonicalName))
        return false;

    switch (rule->GetSenderSelection())
    {
    case CJob::SenderSelectionAll:
        return true;
    case CJob::SenderSelectionDomain:
    {
        const std::string pattern = rule->GetSenderDomain();
        if (pattern.empty())
            return false;
        std::string address = m_sender;
        const std::size_t at = address.find('@');
        if (pattern.front() != '*' && at != std::string::npos)
            address = address.substr(at + 1);
        return MatchAddressPattern(address, pattern);
    }
    case CJob::SenderSelectionDirectoryField:
        return SenderAttributeMatches(rule.Get());
    case CJob::SenderSelectionUnitsAndSenders:
    {
        const CRefCountPtr<CUsers> senders = rule->GetSenders();
        if (senders && (senders->Find(canonicalName) || senders->Find(m_sender)))
            return true;
        const CRefCountPtr<COrgUnits> units = rule->GetOrgUnits();
        std::string path = canonicalName;
        for (;;)
        {
            path = GetCanonicalParent(path);
            StripTrailingSlash(path);
            if (units && units->Find(path))
                return true;
            if (path.empty() || path.find('/') == std::string::npos)
                return false;
        }
    }
    default:
        return false;
    }
}

bool CSMTPSinkProcessor::SenderAttributeMatches(const CJob* rule)
{
    const std::string placeholder = CPlaceholderCatalog().GetPlaceholder(rule->GetSenderFieldName());
    std::string value;
    if (!m_senderData.GetValue(placeholder, value))
        return false;
    const std::string pattern = rule->GetSenderFieldPattern();
    if (value.empty())
        return pattern == "*" || pattern.empty();
    if (pattern.empty())
        return false;

    CStrVector<0> candidates;
    if (placeholder == "%%proxyAddresses%%")
    {
        candidates.Split(value, "\t");
        for (std::string& candidate : candidates)
        {
            const std::size_t colon = candidate.find(':');
            if (colon != std::string::npos)
                candidate = candidate.substr(colon + 1);
        }
    }
    else
        candidates.push_back(value);

    for (const std::string& candidate : candidates)
        if (MatchAddressPattern(candidate, pattern))
            return true;
    return false;
}

bool CSMTPSinkProcessor::MatchAddressPattern(std::string value, std::string pattern)
{
    if (pattern.empty() || pattern.find('*') == std::string::npos || value.empty())
        return _mbsicmp(value.c_str(), pattern.c_str()) == 0;

    value = ToLowerAscii(value);
    pattern = ToLowerAscii(pattern);
    std::string core;
    for (char c : pattern)
        if (c != '*')
            core += c;
    if (core.empty())
        return true;
    if (value.find(core) == std::string::npos)
        return false;
    const bool starStart = pattern.front() == '*';
    const bool starEnd = pattern.back() == '*';
    if (starStart && starEnd)
        return true;
    if (starStart)
        return value.size() >= core.size() &&
               value.compare(value.size() - core.size(), core.size(), core) == 0;
    if (starEnd)
        return value.compare(0, core.size(), core) == 0;
    return false;
}

bool CSMTPSinkProcessor::RecipientInExcludedDomain(const CRecipientsCollection& recipients, const CJob* rule)
{
    const CStrVector<0> domains = rule->GetExcludedDomains();
    if (!rule->GetExcludeRecipientDomains() || domains.empty())
        return false;
    for (const std::string& address : recipients.GetAddresses())
    {
        const std::string recipient = ToLowerAscii(address);
        for (const std::string& domain : domains)
            if (!recipient.empty() && domain.size() <= recipient.size() &&
                recipient.compare(recipient.size() - domain.size(), domain.size(), domain) == 0)
                return true;
    }
    return false;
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
        if (!std::filesystem::exists(path, ignored))
        {
            m_log->ErrorFormat(VYR_NESTED "Attachment \"%s\" does not exist.", path.c_str());
            continue;
        }
        try
        {
            const CBstr url(ToWide(path));
            const CBstr empty(u"");
            CComPtrT<IBodyPart> part;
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
            value.bstrVal = SysAllocString(u"<" + contentId + u">");
            const HRESULT put = field->put_Value(value);
            VariantClear(&value);
            CheckComResult(put, field.Get());
            CheckComResult(fields->Update(), fields.Get());
        }
        catch (const CComError&)
        {
            m_log->ErrorFormat("\tError converting inline image %s - %s", ToAnsi(contentId).c_str(),
                               ToAnsi(path).c_str());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Insertion

bool CSMTPSinkProcessor::ReadTemplate(const std::string& path, std::u16string& text, const char* failedPrefix,
                                      const char* unknownErrorFormat)
{
    text.clear();
    try
    {
        CTextFile().ReadTextFile(path, text);
        return true;
    }
    catch (const CVYRException& exception)
    {
        text.clear();
        if (failedPrefix != nullptr)
            m_log->Error((FormatString(failedPrefix, path.c_str()) + ExceptionText(exception)).c_str());
        else
            m_log->Error((VYR_NESTED + ExceptionText(exception)).c_str());
    }
    catch (...)
    {
        text.clear();
        m_log->ErrorFormat(unknownErrorFormat, path.c_str());
    }
    return false;
}

namespace
{
constexpr const char* kFailedToRead = VYR_NESTED "Failed to read disclaimer file \"%s\". ";
constexpr const char* kUnknownErrorReding = VYR_NESTED "Unknown error while reding file \"%s\". ";
constexpr const char* kUnknownErrorReading = VYR_NESTED "Unknown error while reading file \"%s\". ";
constexpr const char* kDynamicFileEmpty = VYR_NESTED "Dynamic file [%s] no contents.";
} // namespace

int CSMTPSinkProcessor::InsertPlainTextDisclaimer(CComPtrT<IMessage>& message)
{
    const CJob& rule = *m_rule;
    const CJobExtendedOptions options = rule.GetExtendedOptions();
    int added = 0;

    // 1. Body.
    std::u16string body = ReadBodyOrEmpty(message.Get(), &IMessage::get_TextBody);

    // 2, 3. Global replacement of the body.
    CParserPureText parser(options.GetSuppressEmptyLines());
    const CReplacements table = rule.GetTextReplacements();
    if (!table.empty())
    {
        ConfigureParser(parser, 0, nullptr, nullptr, 0);
        parser.LoadReplacements(table);
        body = ParsePlainText(parser, body);
        m_replacementsTotal += ParserReplacementCount(parser);
    }

    // 4. The parser for the templates.
    ConfigureParser(parser, 0, &m_senderData, &m_messageAttachments, rule.GetTextUmlauts());
    parser.LoadReplacements(table);

    // 5. Bottom template.
    std::u16string disclaimer;
    const std::string bottomPath = rule.GetTextTemplate();
    if (rule.GetUseTextDisclaimer() && !bottomPath.empty())
        ReadTemplate(bottomPath, disclaimer, kFailedToRead, kUnknownErrorReding);
    if (!disclaimer.empty())
    {
        disclaimer = ParsePlainText(parser, disclaimer);
        m_replacementsTotal += ParserReplacementCount(parser);
        added = 1;
    }

    // 6. Dynamic text file, taken as written.
    const std::string dynamicPath = rule.GetDynamicTextFile();
    if (rule.GetUseDynamicFiles() && !dynamicPath.empty())
    {
        std::u16string dynamic;
        if (ReadTemplate(dynamicPath, dynamic, nullptr, kUnknownErrorReding) && dynamic.empty())
            m_log->ErrorFormat(kDynamicFileEmpty, dynamicPath.c_str());
        if (!dynamic.empty())
        {
            if (options.GetTextLineBreak())
                disclaimer += kLineEnd;
            disclaimer += dynamic;
            added = 1;
        }
    }

    // 7. Placing.
    body = InsertIntoTextBody(body, disclaimer.c_str());

    // 8. Top template.
    const std::string topPath = rule.GetTextTemplateTop();
    if (rule.GetUseTextDisclaimer() && !topPath.empty())
    {
        std::u16string top;
        ReadTemplate(topPath, top, kFailedToRead, kUnknownErrorReading);
        if (!top.empty())
        {
            top = ParsePlainText(parser, top);
            m_replacementsTotal += ParserReplacementCount(parser);
            body = top + kLineEnd + body;
            added = 1;
        }
    }

    // 9-12. Written back only when something was added.
    if (!added)
        return 0;
    body += kLineEnd;
    const CBstr text(body);
    if (!message)
        ThrowComError(E_POINTER);
    if (FAILED(message->put_TextBody(text.Get())))
        m_log->ErrorFormat(VYR_NESTED "Failed to set plain text body.");
    return 1;
}

std::u16string CSMTPSinkProcessor::PrepareHtmlTemplate(std::u16string text, CParserHtml& parser,
                                                       const std::string& imageFolder, bool inlineImages)
{
    // Cut to the body.
    const int bodyStart = FindBodyTagEnd(text);
    const int bodyEnd = FindBodyEndTag(text);
    if (bodyEnd == -1)
        text = text.substr(static_cast<std::size_t>(bodyStart + 1));
    else if (bodyEnd > bodyStart + 1)
        text = text.substr(static_cast<std::size_t>(bodyStart + 1),
                           static_cast<std::size_t>(bodyEnd - bodyStart - 1));

    // A "%%" in front of a SpellE span moves behind it, so that the placeholder there is found.
    CRegExpReplacer spellE(kSpellERepairPattern, 0);
    text = spellE.Replace(text.c_str(), kSpellERepairReplacement, 1);

    // The images the template file itself names, before any directory value or attachment
    // name enters the text: nothing filled in can make the agent send a file of the server.
    if (inlineImages)
        text = m_inlineImages.ProcessInlineImages(imageFolder, text);

    text = ParseText(parser, text);
    m_replacementsTotal += ParserReplacementCount(parser);
    return text;
}

int CSMTPSinkProcessor::InsertHtmlDisclaimer(CComPtrT<IMessage>& message)
{
    const CJob& rule = *m_rule;
    const CJobExtendedOptions options = rule.GetExtendedOptions();
    int added = 0;

    // 1. Body.
    std::u16string body = ReadBodyOrEmpty(message.Get(), &IMessage::get_HTMLBody);

    // 2, 3. Global replacement of the body, markup included.
    CParserHtml parser(options.GetHtmlBreaksInValues());
    const CReplacements table = rule.GetHtmlReplacements();
    if (!table.empty())
    {
        ConfigureParser(parser, 1, nullptr, nullptr, 0);
        parser.LoadReplacements(table);
        body = ParseText(parser, body);
        m_replacementsTotal += ParserReplacementCount(parser);
    }

    // 4. The parser for the templates.
    ConfigureParser(parser, 1, &m_senderData, &m_messageAttachments, rule.GetHtmlUmlauts());
    parser.LoadReplacements(table);

    // 5. Bottom template. Its pictures, and those of the dynamic file, lie beside it.
    const std::string bottomPath = rule.GetHtmlTemplate();
    const bool bottomImages = options.GetInlineImages() && !bottomPath.empty();
    const std::string bottomFolder = GetDirectoryPartByValue(bottomPath);
    std::u16string disclaimer;
    if (rule.GetUseHtmlDisclaimer() && !bottomPath.empty())
        ReadTemplate(bottomPath, disclaimer, kFailedToRead, kUnknownErrorReading);
    if (!disclaimer.empty())
    {
        disclaimer = PrepareHtmlTemplate(disclaimer, parser, bottomFolder, bottomImages);
        added = 1;
    }

    // 6. Dynamic HTML file, taken whole and unfilled.
    const std::string dynamicPath = rule.GetDynamicHtmlFile();
    if (rule.GetUseDynamicFiles() && !dynamicPath.empty())
    {
        std::u16string dynamic;
        if (ReadTemplate(dynamicPath, dynamic, nullptr, kUnknownErrorReading) && dynamic.empty())
            m_log->ErrorFormat(kDynamicFileEmpty, dynamicPath.c_str());
        if (!dynamic.empty())
        {
            if (bottomImages)
                dynamic = m_inlineImages.ProcessInlineImages(bottomFolder, dynamic);
            if (options.GetHtmlLineBreak())
                disclaimer += kHtmlBreak;
            disclaimer += dynamic;
            added = 1;
        }
    }

    // 8. Placing.
    body = InsertIntoHtmlBody(body, disclaimer.c_str());

    // 9. Top template, right after the body start tag.
    const std::string topPath = rule.GetHtmlTemplateTop();
    if (rule.GetUseHtmlDisclaimer() && !topPath.empty())
    {
        std::u16string top;
        ReadTemplate(topPath, top, kFailedToRead, kUnknownErrorReading);
        if (!top.empty())
        {
            top =
                PrepareHtmlTemplate(top, parser, GetDirectoryPartByValue(topPath), options.GetInlineImages());
            const std::size_t insertAt = static_cast<std::size_t>(FindBodyTagEnd(body) + 1);
            body.insert(insertAt, top);
            added = 1;
        }
    }

    // 10-13. Written back only when something was added.
    if (!added)
        return 0;
    body += kLineEnd;
    const CBstr html(body);
    if (!message)
        ThrowComError(E_POINTER);
    if (FAILED(message->put_HTMLBody(html.Get())))
        m_log->ErrorFormat(VYR_NESTED "Failed to set html body.");
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Placing

int CSMTPSinkProcessor::FindMarker(const std::u16string& body, const CStrVector<0>& phrases,
                                   const CReplacements& table, bool html) const
{
    for (const std::string& listed : phrases)
    {
        std::u16string phrase = ToWide(listed);
        if (!table.empty())
        {
            // The phrase sees the global replacements the body went through.
            CParser parser;
            ConfigureParser(parser, html ? 1 : 0, nullptr, nullptr, 0);
            parser.LoadReplacements(table);
            phrase = ParseText(parser, phrase);
        }
        const bool colourGuard = html && phrase == u"#";
        for (std::size_t from = 0;;)
        {
            const int position = FindIgnoringAsciiCase(body, phrase, from);
            if (position < 0)
                break;
            // A "#" marker never matches the "#" of a colour value.
            if (colourGuard && position >= 6 &&
                EqualsAtIgnoringAsciiCase(body, static_cast<std::size_t>(position - 6), u"color=#"))
            {
                from = static_cast<std::size_t>(position) + 1;
                continue;
            }
            return position;
        }
    }
    return -1;
}

std::u16string CSMTPSinkProcessor::InsertIntoTextBody(const std::u16string& body,
                                                      const char16_t* disclaimer) const
{
    const std::u16string text = disclaimer != nullptr ? disclaimer : u"";
    const CJob& rule = *m_rule;
    std::u16string result;
    if (rule.GetInsertAtText())
    {
        const int position = FindMarker(body, rule.GetTextMarkers(), rule.GetTextReplacements(), false);
        if (position >= 0)
        {
            result = body.substr(0, static_cast<std::size_t>(position)) + text +
                     body.substr(static_cast<std::size_t>(position));
            return RemoveFirstDisclaimerMarker(result);
        }
        result = RemoveFirstDisclaimerMarker(body);
    }
    else
    {
        const int position = FindDisclaimerMarker(body);
        if (position >= 0)
            return body.substr(0, static_cast<std::size_t>(position)) + text +
                   body.substr(static_cast<std::size_t>(position) +
                               std::char_traits<char16_t>::length(kDisclaimerMarker));
        result = body;
    }

    // At the end: one trailing CR LF goes unless the rule keeps the line break.
    if (!rule.GetExtendedOptions().GetTextLineBreak() && result.size() >= 2 &&
        result.compare(result.size() - 2, 2, kLineEnd) == 0)
        result.resize(result.size() - 2);
    return result + text;
}

std::u16string CSMTPSinkProcessor::InsertIntoHtmlBody(const std::u16string& body,
                                                      const char16_t* disclaimer) const
{
    const std::u16string text = disclaimer != nullptr ? disclaimer : u"";
    const CJob& rule = *m_rule;
    const std::u16string lineBreak = rule.GetExtendedOptions().GetHtmlLineBreak() ? kHtmlBreak : u"";
    std::u16string result;
    if (rule.GetInsertAtText())
    {
        const int position = FindMarker(body, rule.GetHtmlMarkers(), rule.GetHtmlReplacements(), true);
        if (position >= 0)
        {
            result = body.substr(0, static_cast<std::size_t>(position)) + lineBreak + text + kHtmlBreak +
                     body.substr(static_cast<std::size_t>(position));
            return RemoveFirstDisclaimerMarker(result);
        }
        result = RemoveFirstDisclaimerMarker(body);
    }
    else
    {
        const int position = FindDisclaimerMarker(body);
        if (position >= 0)
            return body.substr(0, static_cast<std::size_t>(position)) + text +
                   body.substr(static_cast<std::size_t>(position) +
                               std::char_traits<char16_t>::length(kDisclaimerMarker));
        result = body;
    }

    // Before the body end tag, or appended when there is none.
    const int end = FindBodyEndTag(result);
    if (end < 0)
        return result + lineBreak + text;
    return result.substr(0, static_cast<std::size_t>(end)) + lineBreak + text + kHtmlBreak +
           result.substr(static_cast<std::size_t>(end));
}
