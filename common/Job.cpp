#include "common/Job.h"

#include "common/JobRecordScanner.h"
#include "common/Paths.h"
#include "common/VYRDateValue.h"
#include "common/VYRMemoryArchive.h"
#include "platform/win32/AsciiText.h"

namespace
{
// Marker phrases that begin the quoted part of a reply or forward of the common
// mail clients. The umlaut is the Windows-1252 byte, like all 8-bit text of the
// rule model.
const CSharedValue<CStrVector<0>>& DefaultTextMarkers()
{
    static const CSharedValue<CStrVector<0>> markers(std::vector<std::string>{
        "-----Urspr\xFCngliche Nachricht-----", "-----Original Message-----", std::string(32, '_'), "Von:"});
    return markers;
}

const CSharedValue<CStrVector<0>>& DefaultHtmlMarkers()
{
    static const CSharedValue<CStrVector<0>> markers(std::vector<std::string>{
        "<DIV class=OutlookMessageHeader",
        "<BR>-----Urspr\xFCngliche Nachricht-----<BR>",
        "<BR>-----Urspr&uuml;ngliche Nachricht-----<BR>",
        "<BR>-----Original Message-----<BR>",
        "<div style='border:none;border-top:solid #B5C4DF 1.0pt;padding:3.0pt "
        "0cm 0cm 0cm'>",
        "<BLOCKQUOTE",
    });
    return markers;
}

// The German umlauts and sharp s (Windows-1252) with their replacements, and
// the flag digit.
CReplacements DefaultReplacements(const char* const (&replacements)[7], int flag)
{
    static const char* const kUmlauts[7] = {"\xF6", "\xE4", "\xFC", "\xDF", "\xD6", "\xC4", "\xDC"};
    CReplacements table;
    for (int index = 0; index < 7; ++index)
        table.Set(kUmlauts[index], replacements[index], flag);
    return table;
}

constexpr const char* kTextUmlautReplacements[7] = {"oe", "ae", "ue", "ss", "Oe", "Ae", "Ue"};
constexpr const char* kHtmlUmlautReplacements[7] = {"&ouml;", "&auml;", "&uuml;", "&szlig;",
                                                    "&Ouml;", "&Auml;", "&Uuml;"};

// Built once per process and shared by every new rule, and by the copies of a rule that keeps
// them: ordering their keys for each rule would cost more than reading the rest of it.
const CSharedValue<CReplacements>& TextUmlautDefaults()
{
    static const CSharedValue<CReplacements> table(DefaultReplacements(kTextUmlautReplacements, 0));
    return table;
}

const CSharedValue<CReplacements>& HtmlUmlautDefaults()
{
    static const CSharedValue<CReplacements> table(DefaultReplacements(kHtmlUmlautReplacements, 1));
    return table;
}

std::string ReadOneString(CVYRMemoryArchive& archive)
{
    std::string text;
    archive.ReadString(text);
    return text;
}

template <class Set> void WriteSet(CVYRMemoryArchive& archive, const CRefCountPtr<Set>& set)
{
    if (set)
        set->Write(archive);
    else
        Set().Write(archive);
}

template <class Set> void ReadSet(CVYRMemoryArchive& archive, CRefCountPtr<Set>& set)
{
    if (!set)
        set = new Set;
    set->Read(archive);
}
} // namespace

CJob::CJob(HMODULE module)
{
    m_textMarkers = DefaultTextMarkers();
    m_htmlMarkers = DefaultHtmlMarkers();
    m_textReplacements = TextUmlautDefaults();
    m_htmlReplacements = HtmlUmlautDefaults();
    m_orgUnits = new COrgUnits;
    m_senders = new CUsers;
    m_excludedSenders = new CUsers;
    const std::string templates = GetModuleFolder(module) + "Templates/";
    m_textTemplateTop = templates + "VYRDisclaimerTemplate_top.txt";
    m_textTemplate = templates + "VYRDisclaimerTemplate.txt";
    m_htmlTemplateTop = templates + "VYRDisclaimerTemplate_top.html";
    m_htmlTemplate = templates + "VYRDisclaimerTemplate.html";
}

void CJob::SetName(const std::string& name)
{
    Complete();
    m_name = TrimWhiteSpace(name);
}

void CJob::SetTextTemplate(const std::string& path)
{
    Complete();
    m_textTemplate = TrimWhiteSpace(path);
}

void CJob::SetHtmlTemplate(const std::string& path)
{
    Complete();
    m_htmlTemplate = TrimWhiteSpace(path);
}

void CJob::ShareMarkersAndReplacementsOf(const CJob& other)
{
    const CJobFields& source = other.Whole();
    Complete();
    m_textMarkers = source.m_textMarkers;
    m_htmlMarkers = source.m_htmlMarkers;
    m_textReplacements = source.m_textReplacements;
    m_htmlReplacements = source.m_htmlReplacements;
}

void CJob::AddAttachment(const std::string& path)
{
    Complete();
    const std::string trimmed = TrimWhiteSpace(path);
    if (!trimmed.empty() && !m_attachments.Contains(trimmed))
        m_attachments.push_back(trimmed);
}

bool CJob::IsExpiredAt(LONGLONG now) const
{
    // Only the local dates count, so the rule still applies on its last valid
    // day.
    return m_useValidity != 0 &&
           CVYRDateValue::FromLocalTime(now).IsLaterThan(CVYRDateValue::FromLocalTime(m_validUntil));
}

BOOL CJob::Write(CVYRMemoryArchive& archive) const
{
    Complete();
    archive.WriteDword(RecordMagic).WriteDword(RecordVersion).WriteDword(m_active).WriteString(m_name);
    // Main template before top template, in both kinds.
    archive.WriteDword(m_useTextTemplates).WriteString(m_textTemplate).WriteString(m_textTemplateTop);
    archive.WriteDword(m_useHtmlTemplates).WriteString(m_htmlTemplate).WriteString(m_htmlTemplateTop);
    archive.WriteDword(m_insertBeforeMarker);
    m_textMarkers.Get().Write(archive);
    m_htmlMarkers.Get().Write(archive);
    archive.WriteDword(m_attachFiles).WriteString(m_attachments.Join("; "));
    archive.WriteDword(m_htmlUmlauts).WriteDword(m_textUmlauts);
    WriteSet(archive, m_orgUnits);
    WriteSet(archive, m_senders);
    archive.WriteDword(m_excludeSenders);
    WriteSet(archive, m_excludedSenders);
    m_textReplacements.Get().Write(archive);
    m_htmlReplacements.Get().Write(archive);
    archive.WriteDword(m_excludeBySubject).WriteDword(m_excludeByBody);
    m_subjectPhrases.Write(archive);
    m_bodyPhrases.Write(archive);
    archive.WriteDword(m_excludeRecipientDomains).WriteString(m_excludedDomains.Join("; "));
    archive.WriteDword(m_useValidity).WriteInt64(m_validUntil);
    archive.WriteDword(m_useDynamicFiles).WriteString(m_dynamicTextFile).WriteString(m_dynamicHtmlFile);
    archive.WriteString(m_senderFieldName).WriteString(m_senderFieldPattern).WriteString(m_senderDomain);
    archive.WriteDword(static_cast<DWORD>(m_senderSelection));
    m_extendedOptions.Write(archive);
    return TRUE;
}

BOOL CJob::Read(CVYRMemoryArchive& archive)
{
    // A version's record leaves the values it does not hold as they are: those of the whole rule.
    Complete();
    DWORD magic = 0;
    archive.ReadValue(magic);
    if (magic != RecordMagic)
        return FALSE;

    DWORD version = 0;
    archive.ReadValue(version).ReadValue(m_active).ReadString(m_name).ReadValue(m_useTextTemplates);
    m_textTemplate.clear();
    m_textTemplateTop.clear();
    archive.ReadString(m_textTemplate).ReadString(m_textTemplateTop).ReadValue(m_useHtmlTemplates);
    m_htmlTemplate.clear();
    m_htmlTemplateTop.clear();
    archive.ReadString(m_htmlTemplate).ReadString(m_htmlTemplateTop).ReadValue(m_insertBeforeMarker);

    // A record's lists replace the defaults, also when it stores none.
    CMarkerLists markers;
    ReadMarkersAndPhrases(archive, version, markers);
    ReadLaterVersionItems(archive, version, markers);
    m_textMarkers.Set(std::move(markers.text));
    m_htmlMarkers.Set(std::move(markers.html));
    return TRUE;
}

void CJob::ReadMarkersAndPhrases(CVYRMemoryArchive& archive, DWORD version, CMarkerLists& markers)
{
    if (version >= 8)
    {
        markers.text.Read(archive);
        markers.html.Read(archive);
    }
    else if (version >= 2)
    {
        markers.text.push_back(ReadOneString(archive));
        markers.html.push_back(ReadOneString(archive));
    }
    else if (version == 1)
    {
        // Read as the Windows build of this reader reads it, so a first-version record means
        // the same on both: one text marker, then a list of HTML markers that replaces a copy
        // of it.
        markers.text.push_back(ReadOneString(archive));
        markers.html = markers.text;
        markers.html.Read(archive);
    }
    else
    {
        // A version that cannot be read (0) holds no HTML markers at all; reading one here
        // would shift every later item of the record.
        markers.text.push_back(ReadOneString(archive));
    }

    archive.ReadValue(m_attachFiles);
    m_attachments.Split(ReadOneString(archive), ";");
    archive.ReadValue(m_htmlUmlauts).ReadValue(m_textUmlauts);
    ReadSetsAndReplacements(archive);
    archive.ReadValue(m_excludeBySubject).ReadValue(m_excludeByBody);

    if (version >= 8)
    {
        m_subjectPhrases.Read(archive);
        m_bodyPhrases.Read(archive);
    }
    else
    {
        // Older records stored the body phrase first.
        m_bodyPhrases.push_back(ReadOneString(archive));
        m_subjectPhrases.push_back(ReadOneString(archive));
    }
}

void CJob::ReadSetsAndReplacements(CVYRMemoryArchive& archive)
{
    ReadSet(archive, m_orgUnits);
    ReadSet(archive, m_senders);
    archive.ReadValue(m_excludeSenders);
    ReadSet(archive, m_excludedSenders);
    CReplacements text;
    CReplacements html;
    text.Read(archive);
    html.Read(archive);
    m_textReplacements.Set(std::move(text));
    m_htmlReplacements.Set(std::move(html));
}

void CJob::ReadLaterVersionItems(CVYRMemoryArchive& archive, DWORD version, CMarkerLists& markers)
{
    if (version >= 3)
    {
        archive.ReadValue(m_excludeRecipientDomains);
        m_excludedDomains.Split(ReadOneString(archive), ";");
    }
    if (version >= 4)
        archive.ReadValue(m_useValidity).ReadValue(m_validUntil);
    if (version >= 5)
        archive.ReadValue(m_useDynamicFiles).ReadString(m_dynamicTextFile).ReadString(m_dynamicHtmlFile);
    if (version == 6 || version == 7)
    {
        markers.text.push_back(ReadOneString(archive));
        markers.html.push_back(ReadOneString(archive));
    }
    if (version >= 7)
    {
        archive.ReadString(m_senderFieldName).ReadString(m_senderFieldPattern).ReadString(m_senderDomain);
        archive.ReadValue(m_senderSelection);
    }
    if (version >= 9)
        m_extendedOptions.Read(archive);
}

CRefCountPtr<CJob> CJob::ReadForChoosing(CJobRecordScanner& scanner, const CFileBytes& file, HMODULE module)
{
    CDeferredRecord deferred{file.data, module, scanner.Position()};
    if (scanner.Dword() != RecordMagic)
        return {};
    const DWORD version = scanner.Dword();
    if (version != 8 && version != RecordVersion)
        return {};

    CRefCountPtr<CJob> job(new CJob);
    job->m_active = static_cast<BOOL>(scanner.Dword());
    scanner.SkipString(); // name
    job->m_useTextTemplates = static_cast<BOOL>(scanner.Dword());
    scanner.SkipString();
    scanner.SkipString();
    job->m_useHtmlTemplates = static_cast<BOOL>(scanner.Dword());
    scanner.SkipString();
    scanner.SkipString();
    scanner.Dword(); // insert before a marker
    scanner.SkipStringList();
    scanner.SkipStringList();
    scanner.Dword(); // attach files
    scanner.SkipString();
    scanner.Dword(); // umlauts in HTML
    scanner.Dword(); // umlauts in text
    deferred.orgUnits = scanner.SkipRecordSet();
    deferred.senders = scanner.SkipRecordSet();
    job->m_excludeSenders = static_cast<BOOL>(scanner.Dword());
    deferred.excludedSenders = scanner.SkipRecordSet();
    scanner.SkipStringList(); // replacements in text
    scanner.SkipStringList(); // replacements in HTML
    job->m_excludeBySubject = static_cast<BOOL>(scanner.Dword());
    job->m_excludeByBody = static_cast<BOOL>(scanner.Dword());
    scanner.StringList(job->m_subjectPhrases);
    scanner.StringList(job->m_bodyPhrases);
    job->m_excludeRecipientDomains = static_cast<BOOL>(scanner.Dword());
    if (const std::string_view domains = scanner.String(); !domains.empty())
        job->m_excludedDomains.Split(std::string(domains), ";");
    job->m_useValidity = static_cast<BOOL>(scanner.Dword());
    job->m_validUntil = scanner.Int64();
    scanner.Dword(); // dynamic files
    scanner.SkipString();
    scanner.SkipString();
    job->m_senderFieldName = scanner.String();
    job->m_senderFieldPattern = scanner.String();
    job->m_senderDomain = scanner.String();
    job->m_senderSelection = static_cast<LONG>(scanner.Dword());
    if (version >= 9)
    {
        scanner.Dword(); // the options' block version
        for (int option = 0; option < 5; ++option)
            scanner.Byte();
    }
    if (!scanner.Ok())
        return {};
    deferred.end = scanner.Position();
    job->m_deferred = std::move(deferred);
    return job;
}

// The whole read of the record replaces every value but the active flag, which the store renews
// from the validity dates while the rule waits; the rule is never shared between threads unlocked
// (see CJobsStore), and it is created on the heap, never const, so completing it in place is sound.
void CJob::CompleteFromRecord() const
{
    const CDeferredRecord deferred = std::move(*m_deferred);
    m_deferred.reset();
    CVYRMemoryArchive archive;
    archive.Write(deferred.file.get() + deferred.start, deferred.end - deferred.start);
    archive.Rewind();
    CJob whole(deferred.module);
    whole.Read(archive);

    CJob& self = const_cast<CJob&>(*this);
    const BOOL active = m_active;
    static_cast<CJobFields&>(self) = std::move(static_cast<CJobFields&>(whole));
    self.m_active = active;
}

std::string_view CJob::StoredSet(DWORD at) const
{
    return std::string_view(m_deferred->file.get() + at, m_deferred->end - at);
}

bool CJob::OrgUnitsHold(const std::string& name) const
{
    if (m_deferred)
        return COrgUnits::StoredSetHolds(StoredSet(m_deferred->orgUnits), name);
    return m_orgUnits && m_orgUnits->Find(name);
}

bool CJob::SendersHold(const std::string& name) const
{
    if (m_deferred)
        return CUsers::StoredSetHolds(StoredSet(m_deferred->senders), name);
    return m_senders && m_senders->Find(name);
}

bool CJob::ExcludedSendersHold(const std::string& name) const
{
    if (m_deferred)
        return CUsers::StoredSetHolds(StoredSet(m_deferred->excludedSenders), name);
    return m_excludedSenders && m_excludedSenders->Find(name);
}
