#pragma once
// One disclaimer rule: its name and switch, the templates it inserts and where, what it
// attaches, which senders it applies to, which messages it leaves alone, until when it applies,
// and its replacement tables and extended options. Stored as one record of the rule file.
//
// A rule file of a pipe filter is read for every message, and of its rules one is used at most: a
// rule read for choosing (ReadForChoosing) holds only what the choice tests and reads the rest of
// its record when any other value is first asked for or changed, so it behaves as a rule read whole.

#include "common/JobFields.h"
#include "common/RefCountPtr.h"
#include "common/RefCountedT.h"
#include "platform/win32/ModuleFile.h"
#include "platform/win32/WinTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CJobRecordScanner;
class CVYRMemoryArchive;

class CJob : public CRefCountedT<SingleThreadedModel>, private CJobFields
{
public:
    // The bytes of a rule file, shared by the rules read for choosing from it.
    struct CFileBytes
    {
        std::shared_ptr<const char[]> data;
        std::size_t size = 0;

        std::string_view View() const { return {data.get(), size}; }
    };

    // Values of the sender selection.
    using CJobFields::SenderSelection;
    using enum CJobFields::SenderSelection;

    static constexpr DWORD RecordMagic = 0x4545;
    static constexpr DWORD RecordVersion = 9;

    // A new rule with every default; the default template paths lie in the module's folder.
    explicit CJob(HMODULE module);

    BOOL GetActive() const { return m_active; }
    void SetActive(BOOL active) { m_active = active; }
    std::string GetName() const { return Whole().m_name; }
    void SetName(const std::string& name); // trimmed

    // Templates.
    BOOL GetUseTextDisclaimer() const { return m_useTextTemplates; }
    void SetUseTextDisclaimer(BOOL use) { Whole().m_useTextTemplates = use; }
    std::string GetTextTemplate() const { return Whole().m_textTemplate; }
    void SetTextTemplate(const std::string& path); // trimmed
    std::string GetTextTemplateTop() const { return Whole().m_textTemplateTop; }
    void SetTextTemplateTop(const std::string& path) { Whole().m_textTemplateTop = path; }
    BOOL GetUseHtmlDisclaimer() const { return m_useHtmlTemplates; }
    void SetUseHtmlDisclaimer(BOOL use) { Whole().m_useHtmlTemplates = use; }
    std::string GetHtmlTemplate() const { return Whole().m_htmlTemplate; }
    void SetHtmlTemplate(const std::string& path); // trimmed
    std::string GetHtmlTemplateTop() const { return Whole().m_htmlTemplateTop; }
    void SetHtmlTemplateTop(const std::string& path) { Whole().m_htmlTemplateTop = path; }

    // Position: 1 before the first marker phrase found, 0 at the fixed placeholder.
    BOOL GetInsertAtText() const { return Whole().m_insertBeforeMarker; }
    void SetInsertAtText(BOOL beforeMarker) { Whole().m_insertBeforeMarker = beforeMarker; }
    const CStrVector<0>& GetTextMarkers() const { return Whole().m_textMarkers.Get(); }
    void SetTextMarkers(const CStrVector<0>& markers) { Whole().m_textMarkers.Set(markers); }
    const CStrVector<0>& GetHtmlMarkers() const { return Whole().m_htmlMarkers.Get(); }
    void SetHtmlMarkers(const CStrVector<0>& markers) { Whole().m_htmlMarkers.Set(markers); }

    // Umlauts in directory values and the global replacement tables.
    BOOL GetTextUmlauts() const { return Whole().m_textUmlauts; }
    void SetTextUmlauts(BOOL replace) { Whole().m_textUmlauts = replace; }
    BOOL GetHtmlUmlauts() const { return Whole().m_htmlUmlauts; }
    void SetHtmlUmlauts(BOOL replace) { Whole().m_htmlUmlauts = replace; }
    const CReplacements& GetTextReplacements() const { return Whole().m_textReplacements.Get(); }
    void SetTextReplacements(const CReplacements& replacements)
    {
        Whole().m_textReplacements.Set(replacements);
    }
    const CReplacements& GetHtmlReplacements() const { return Whole().m_htmlReplacements.Get(); }
    void SetHtmlReplacements(const CReplacements& replacements)
    {
        Whole().m_htmlReplacements.Set(replacements);
    }
    // The marker phrases and replacement tables of the other rule, shared with it instead of
    // copied (see CSharedValue): a rule copied for one message costs no copy of its lists.
    void ShareMarkersAndReplacementsOf(const CJob& other);

    // Attachments.
    BOOL GetAttachFile() const { return Whole().m_attachFiles; }
    void SetAttachFile(BOOL attach) { Whole().m_attachFiles = attach; }
    CStrVector<0> GetAttachments() const { return Whole().m_attachments; }
    void SetAttachments(const CStrVector<0>& paths) { Whole().m_attachments = paths; }
    // Appends the trimmed path unless it is empty or listed already (without regard to case).
    void AddAttachment(const std::string& path);

    // Sender selection; the sets are shared with the caller, not copied.
    LONG GetSenderSelection() const { return m_senderSelection; }
    void SetSenderSelection(LONG selection) { Whole().m_senderSelection = selection; }
    CRefCountPtr<COrgUnits> GetOrgUnits() const { return Whole().m_orgUnits; }
    void SetOrgUnits(const CRefCountPtr<COrgUnits>& units) { Whole().m_orgUnits = units; }
    CRefCountPtr<CUsers> GetSenders() const { return Whole().m_senders; }
    void SetSenders(const CRefCountPtr<CUsers>& senders) { Whole().m_senders = senders; }
    const std::string& GetSenderDomain() const { return m_senderDomain; }
    void SetSenderDomain(const std::string& pattern) { Whole().m_senderDomain = pattern; }
    // Display name of a directory field (as the placeholder catalogue lists it) and the value
    // pattern the sender's value must match.
    const std::string& GetSenderFieldName() const { return m_senderFieldName; }
    void SetSenderFieldName(const std::string& name) { Whole().m_senderFieldName = name; }
    const std::string& GetSenderFieldPattern() const { return m_senderFieldPattern; }
    void SetSenderFieldPattern(const std::string& pattern) { Whole().m_senderFieldPattern = pattern; }

    // Exceptions.
    BOOL GetExcludeSenders() const { return m_excludeSenders; }
    void SetExcludeSenders(BOOL exclude) { Whole().m_excludeSenders = exclude; }
    CRefCountPtr<CUsers> GetExcludedSenders() const { return Whole().m_excludedSenders; }
    void SetExcludedSenders(const CRefCountPtr<CUsers>& senders) { Whole().m_excludedSenders = senders; }
    BOOL GetExcludeBySubject() const { return m_excludeBySubject; }
    void SetExcludeBySubject(BOOL exclude) { Whole().m_excludeBySubject = exclude; }
    const CStrVector<1>& GetSubjectPhrases() const { return m_subjectPhrases; }
    void SetSubjectPhrases(const CStrVector<1>& phrases) { Whole().m_subjectPhrases = phrases; }
    BOOL GetExcludeByBody() const { return m_excludeByBody; }
    void SetExcludeByBody(BOOL exclude) { Whole().m_excludeByBody = exclude; }
    CStrVector<1> GetBodyPhrases() const { return m_bodyPhrases; }
    void SetBodyPhrases(const CStrVector<1>& phrases) { Whole().m_bodyPhrases = phrases; }
    BOOL GetExcludeRecipientDomains() const { return m_excludeRecipientDomains; }
    void SetExcludeRecipientDomains(BOOL exclude) { Whole().m_excludeRecipientDomains = exclude; }
    // Each domain begins with "@".
    const CStrVector<0>& GetExcludedDomains() const { return m_excludedDomains; }
    void SetExcludedDomains(const CStrVector<0>& domains) { Whole().m_excludedDomains = domains; }

    // Dynamic files appended to the message text.
    BOOL GetUseDynamicFiles() const { return Whole().m_useDynamicFiles; }
    void SetUseDynamicFiles(BOOL use) { Whole().m_useDynamicFiles = use; }
    std::string GetDynamicTextFile() const { return Whole().m_dynamicTextFile; }
    void SetDynamicTextFile(const std::string& path) { Whole().m_dynamicTextFile = path; }
    std::string GetDynamicHtmlFile() const { return Whole().m_dynamicHtmlFile; }
    void SetDynamicHtmlFile(const std::string& path) { Whole().m_dynamicHtmlFile = path; }

    // Validity: the rule applies up to and including the local date of the valid-until time
    // (seconds since 1 January 1970 UTC).
    BOOL GetUseValidity() const { return m_useValidity; }
    void SetUseValidity(BOOL use) { Whole().m_useValidity = use; }
    LONGLONG GetValidUntil() const { return m_validUntil; }
    void SetValidUntil(LONGLONG secondsSinceEpoch) { Whole().m_validUntil = secondsSinceEpoch; }
    // True when the validity switch is on and the local date of now is after the last valid day.
    bool IsExpiredAt(LONGLONG now) const;

    CJobExtendedOptions GetExtendedOptions() const { return Whole().m_extendedOptions; }
    void SetExtendedOptions(const CJobExtendedOptions& options) { Whole().m_extendedOptions = options; }

    // The rule record of the rule file: written in the current version, read in every version.
    // Read returns 0 when the record's magic number is wrong, 1 otherwise.
    BOOL Write(CVYRMemoryArchive& archive) const;
    BOOL Read(CVYRMemoryArchive& archive);

    // Reads a rule record, in the form the current writer gives it, for choosing (see above): the
    // rule keeps the file's bytes and its record's place in them. Empty when the record is not in
    // that form, damaged or of another version, which the whole read must then take on.
    static CRefCountPtr<CJob> ReadForChoosing(CJobRecordScanner& scanner, const CFileBytes& file,
                                              HMODULE module);

    // Whether the rule's units, senders and excluded senders hold the name, as their sets' Find
    // finds it; read from the record in place while the rule is read for choosing.
    bool OrgUnitsHold(const std::string& name) const;
    bool SendersHold(const std::string& name) const;
    bool ExcludedSendersHold(const std::string& name) const;

private:
    // Where the rest of a rule read for choosing lies.
    struct CDeferredRecord
    {
        std::shared_ptr<const char[]> file;
        HMODULE module = nullptr;
        DWORD start = 0;
        DWORD end = 0;
        // Where the stored sets begin, for testing a name without building them.
        DWORD orgUnits = 0;
        DWORD senders = 0;
        DWORD excludedSenders = 0;
    };

    CJob() = default;
    std::string_view StoredSet(DWORD at) const;
    void Complete() const
    {
        if (m_deferred)
            CompleteFromRecord();
    }
    // The values once the whole record is read.
    const CJobFields& Whole() const
    {
        Complete();
        return *this;
    }
    CJobFields& Whole()
    {
        Complete();
        return *this;
    }
    void CompleteFromRecord() const;
    // A record's marker lists, gathered over its read and then set whole.
    struct CMarkerLists
    {
        CStrVector<0> text;
        CStrVector<0> html;
    };
    void ReadMarkersAndPhrases(CVYRMemoryArchive& archive, DWORD version, CMarkerLists& markers);
    void ReadSetsAndReplacements(CVYRMemoryArchive& archive);
    void ReadLaterVersionItems(CVYRMemoryArchive& archive, DWORD version, CMarkerLists& markers);

    mutable std::optional<CDeferredRecord> m_deferred;
};
