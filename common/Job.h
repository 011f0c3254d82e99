#pragma once
// One disclaimer rule: its name and switch, the templates it inserts and where, what it
// attaches, which senders it applies to, which messages it leaves alone, until when it applies,
// and its replacement tables and extended options. Stored as one record of the rule file.

#include "common/JobExtendedOptions.h"
#include "common/OrgUnits.h"
#include "common/RefCountPtr.h"
#include "common/RefCountedT.h"
#include "common/Replacements.h"
#include "common/StrVector.h"
#include "common/Users.h"
#include "platform/win32/ModuleFile.h"
#include "platform/win32/WinTypes.h"

#include <string>

class CVYRMemoryArchive;

class CJob : public CRefCountedT<SingleThreadedModel>
{
public:
    // Values of the sender selection.
    enum SenderSelection : LONG
    {
        SenderSelectionAll = 0,
        SenderSelectionDomain = 1,
        SenderSelectionDirectoryField = 2,
        SenderSelectionUnitsAndSenders = 3,
    };

    static constexpr DWORD RecordMagic = 0x4545;
    static constexpr DWORD RecordVersion = 9;

    // A new rule with every default; the default template paths lie in the module's folder.
    explicit CJob(HMODULE module);

    BOOL GetActive() const { return m_active; }
    void SetActive(BOOL active) { m_active = active; }
    std::string GetName() const { return m_name; }
    void SetName(const std::string& name); // trimmed

    // Templates.
    BOOL GetUseTextDisclaimer() const { return m_useTextTemplates; }
    void SetUseTextDisclaimer(BOOL use) { m_useTextTemplates = use; }
    std::string GetTextTemplate() const { return m_textTemplate; }
    void SetTextTemplate(const std::string& path); // trimmed
    std::string GetTextTemplateTop() const { return m_textTemplateTop; }
    void SetTextTemplateTop(const std::string& path) { m_textTemplateTop = path; }
    BOOL GetUseHtmlDisclaimer() const { return m_useHtmlTemplates; }
    void SetUseHtmlDisclaimer(BOOL use) { m_useHtmlTemplates = use; }
    std::string GetHtmlTemplate() const { return m_htmlTemplate; }
    void SetHtmlTemplate(const std::string& path); // trimmed
    std::string GetHtmlTemplateTop() const { return m_htmlTemplateTop; }
    void SetHtmlTemplateTop(const std::string& path) { m_htmlTemplateTop = path; }

    // Position: 1 before the first marker phrase found, 0 at the fixed placeholder.
    BOOL GetInsertAtText() const { return m_insertBeforeMarker; }
    void SetInsertAtText(BOOL beforeMarker) { m_insertBeforeMarker = beforeMarker; }
    CStrVector<0> GetTextMarkers() const { return m_textMarkers; }
    void SetTextMarkers(const CStrVector<0>& markers) { m_textMarkers = markers; }
    CStrVector<0> GetHtmlMarkers() const { return m_htmlMarkers; }
    void SetHtmlMarkers(const CStrVector<0>& markers) { m_htmlMarkers = markers; }

    // Umlauts in directory values and the global replacement tables.
    BOOL GetTextUmlauts() const { return m_textUmlauts; }
    void SetTextUmlauts(BOOL replace) { m_textUmlauts = replace; }
    BOOL GetHtmlUmlauts() const { return m_htmlUmlauts; }
    void SetHtmlUmlauts(BOOL replace) { m_htmlUmlauts = replace; }
    const CReplacements& GetTextReplacements() const { return m_textReplacements; }
    void SetTextReplacements(const CReplacements& replacements) { m_textReplacements = replacements; }
    const CReplacements& GetHtmlReplacements() const { return m_htmlReplacements; }
    void SetHtmlReplacements(const CReplacements& replacements) { m_htmlReplacements = replacements; }

    // Attachments.
    BOOL GetAttachFile() const { return m_attachFiles; }
    void SetAttachFile(BOOL attach) { m_attachFiles = attach; }
    CStrVector<0> GetAttachments() const { return m_attachments; }
    void SetAttachments(const CStrVector<0>& paths) { m_attachments = paths; }
    // Appends the trimmed path unless it is empty or listed already (without regard to case).
    void AddAttachment(const std::string& path);

    // Sender selection; the sets are shared with the caller, not copied.
    LONG GetSenderSelection() const { return m_senderSelection; }
    void SetSenderSelection(LONG selection) { m_senderSelection = selection; }
    CRefCountPtr<COrgUnits> GetOrgUnits() const { return m_orgUnits; }
    void SetOrgUnits(const CRefCountPtr<COrgUnits>& units) { m_orgUnits = units; }
    CRefCountPtr<CUsers> GetSenders() const { return m_senders; }
    void SetSenders(const CRefCountPtr<CUsers>& senders) { m_senders = senders; }
    const std::string& GetSenderDomain() const { return m_senderDomain; }
    void SetSenderDomain(const std::string& pattern) { m_senderDomain = pattern; }
    // Display name of a directory field (as the placeholder catalogue lists it) and the value
    // pattern the sender's value must match.
    const std::string& GetSenderFieldName() const { return m_senderFieldName; }
    void SetSenderFieldName(const std::string& name) { m_senderFieldName = name; }
    const std::string& GetSenderFieldPattern() const { return m_senderFieldPattern; }
    void SetSenderFieldPattern(const std::string& pattern) { m_senderFieldPattern = pattern; }

    // Exceptions.
    BOOL GetExcludeSenders() const { return m_excludeSenders; }
    void SetExcludeSenders(BOOL exclude) { m_excludeSenders = exclude; }
    CRefCountPtr<CUsers> GetExcludedSenders() const { return m_excludedSenders; }
    void SetExcludedSenders(const CRefCountPtr<CUsers>& senders) { m_excludedSenders = senders; }
    BOOL GetExcludeBySubject() const { return m_excludeBySubject; }
    void SetExcludeBySubject(BOOL exclude) { m_excludeBySubject = exclude; }
    const CStrVector<1>& GetSubjectPhrases() const { return m_subjectPhrases; }
    void SetSubjectPhrases(const CStrVector<1>& phrases) { m_subjectPhrases = phrases; }
    BOOL GetExcludeByBody() const { return m_excludeByBody; }
    void SetExcludeByBody(BOOL exclude) { m_excludeByBody = exclude; }
    CStrVector<1> GetBodyPhrases() const { return m_bodyPhrases; }
    void SetBodyPhrases(const CStrVector<1>& phrases) { m_bodyPhrases = phrases; }
    BOOL GetExcludeRecipientDomains() const { return m_excludeRecipientDomains; }
    void SetExcludeRecipientDomains(BOOL exclude) { m_excludeRecipientDomains = exclude; }
    // Each domain begins with "@".
    const CStrVector<0>& GetExcludedDomains() const { return m_excludedDomains; }
    void SetExcludedDomains(const CStrVector<0>& domains) { m_excludedDomains = domains; }

    // Dynamic files appended to the message text.
    BOOL GetUseDynamicFiles() const { return m_useDynamicFiles; }
    void SetUseDynamicFiles(BOOL use) { m_useDynamicFiles = use; }
    std::string GetDynamicTextFile() const { return m_dynamicTextFile; }
    void SetDynamicTextFile(const std::string& path) { m_dynamicTextFile = path; }
    std::string GetDynamicHtmlFile() const { return m_dynamicHtmlFile; }
    void SetDynamicHtmlFile(const std::string& path) { m_dynamicHtmlFile = path; }

    // Validity: the rule applies up to and including the local date of the valid-until time
    // (seconds since 1 January 1970 UTC).
    BOOL GetUseValidity() const { return m_useValidity; }
    void SetUseValidity(BOOL use) { m_useValidity = use; }
    LONGLONG GetValidUntil() const { return m_validUntil; }
    void SetValidUntil(LONGLONG secondsSinceEpoch) { m_validUntil = secondsSinceEpoch; }
    // True when the validity switch is on and the local date of now is after the last valid day.
    bool IsExpiredAt(LONGLONG now) const;

    CJobExtendedOptions GetExtendedOptions() const { return m_extendedOptions; }
    void SetExtendedOptions(const CJobExtendedOptions& options) { m_extendedOptions = options; }

    // The rule record of the rule file: written in the current version, read in every version.
    // Read returns 0 when the record's magic number is wrong, 1 otherwise.
    BOOL Write(CVYRMemoryArchive& archive) const;
    BOOL Read(CVYRMemoryArchive& archive);

private:
    void ReadMarkersAndPhrases(CVYRMemoryArchive& archive, DWORD version);
    void ReadSetsAndReplacements(CVYRMemoryArchive& archive);
    void ReadLaterVersionItems(CVYRMemoryArchive& archive, DWORD version);

    BOOL m_active = 1;
    std::string m_name;
    BOOL m_useTextTemplates = 1;
    std::string m_textTemplateTop;
    std::string m_textTemplate;
    BOOL m_useHtmlTemplates = 1;
    std::string m_htmlTemplateTop;
    std::string m_htmlTemplate;
    BOOL m_insertBeforeMarker = 1;
    CStrVector<0> m_textMarkers;
    CStrVector<0> m_htmlMarkers;
    BOOL m_textUmlauts = 0;
    BOOL m_htmlUmlauts = 1;
    CReplacements m_textReplacements;
    CReplacements m_htmlReplacements;
    BOOL m_attachFiles = 0;
    CStrVector<0> m_attachments;
    CRefCountPtr<COrgUnits> m_orgUnits;
    CRefCountPtr<CUsers> m_senders;
    BOOL m_excludeSenders = 0;
    CRefCountPtr<CUsers> m_excludedSenders;
    CStrVector<1> m_subjectPhrases;
    CStrVector<1> m_bodyPhrases;
    BOOL m_excludeBySubject = 0;
    BOOL m_excludeByBody = 0;
    BOOL m_useDynamicFiles = 0;
    std::string m_dynamicTextFile;
    std::string m_dynamicHtmlFile;
    CJobExtendedOptions m_extendedOptions;
    BOOL m_excludeRecipientDomains = 0;
    CStrVector<0> m_excludedDomains;
    BOOL m_useValidity = 0;
    LONGLONG m_validUntil = 0;
    std::string m_senderFieldName;
    std::string m_senderFieldPattern;
    std::string m_senderDomain;
    LONG m_senderSelection = SenderSelectionUnitsAndSenders;
};
