/*
 * Reads the old settings file through the Windows profile API and turns it into one rule. The
 * constructor sets the template defaults, Read overlays the [General] keys and the whole
 * [Containers] section, and ApplyTo copies the result into a job. Calling ApplyTo before Read
 * gives the job the constructor's defaults. Each read opens the file anew by its path beside the
 * module.
 */
#include "common/OldSettings.h"

#include "common/Job.h"
#include "common/Paths.h"
#include "platform/win32/ProfileIni.h"

namespace
{
const char* const kGeneral = "General";
const char* const kContainers = "Containers";
const char* const kMigratedRuleName = "!Alter firmenweiter Disclaimer!";

// A value longer than the buffer less one character is cut to fit.
constexpr DWORD kPathBufferSize = 260;
constexpr DWORD kFilterBufferSize = 8192;
constexpr DWORD kInsertTextBufferSize = 2048;
constexpr DWORD kContainerBufferStep = 1024;
} // namespace

COldSettings::COldSettings(HMODULE module) : m_module(module)
{
    // These paths stand when the file names no template.
    const std::string templates = GetModuleFolder(module) + "Templates/";
    m_textTemplate = templates + "VYRDisclaimerTemplate.txt";
    m_htmlTemplate = templates + "VYRDisclaimerTemplate.html";
}

std::string COldSettings::GetFilePath() const
{
    return GetModuleFolder(m_module) + "VYRDisclaimer.ini";
}

std::string COldSettings::ReadString(const char* key, const std::string& defaultValue, DWORD bufferSize) const
{
    std::vector<char> buffer(bufferSize, '\0');
    const DWORD length = GetPrivateProfileStringA(kGeneral, key, defaultValue.c_str(), buffer.data(),
                                                  bufferSize, GetFilePath().c_str());
    // The returned length excludes the terminating zero, so the string holds only the characters
    // read.
    return std::string(buffer.data(), length);
}

INT COldSettings::ReadInt(const char* key, INT defaultValue) const
{
    return static_cast<INT>(GetPrivateProfileIntA(kGeneral, key, defaultValue, GetFilePath().c_str()));
}

void COldSettings::Read()
{
    // Each key's default is the member's current value, so a missing key keeps the constructor's
    // default or an earlier reading.
    m_textTemplate = ReadString("TextDiscl", m_textTemplate, kPathBufferSize);
    m_htmlTemplate = ReadString("HTMLDiscl", m_htmlTemplate, kPathBufferSize);
    m_attachment = ReadString("Attachment", m_attachment, kPathBufferSize);
    m_useText = ReadInt("UseTextDiscl", m_useText);
    m_useHtml = ReadInt("UseHTMLDiscl", m_useHtml);
    m_attachFile = ReadInt("AttachFile", m_attachFile);
    m_useFilter = ReadInt("UseFilter", m_useFilter);
    m_enabled = ReadInt("Enabled", m_enabled);
    m_insertAtText = ReadInt("InsertAtText", m_insertAtText);
    m_insertText = ReadString("InsertAtTextText", m_insertText, kInsertTextBufferSize);
    // A missing key gives an empty text.
    m_filter.Split(ReadString("Filter", "", kFilterBufferSize), ";");
    ReadContainers();
}

std::vector<char> COldSettings::ReadContainerKeyNames() const
{
    // The list of key names is cut when it does not fit; grow the buffer until it
    // does.
    DWORD bufferSize = kContainerBufferStep;
    for (;;)
    {
        std::vector<char> buffer(bufferSize, '\0');
        // Passing one byte less than the buffer keeps the byte after the list zero. A cut list
        // returns the given size less two: with 1024 bytes, 1023 are given, and a cut returns
        // 1021, so only lengths up to 1020 count as whole.
        const DWORD length = GetPrivateProfileStringA(kContainers, nullptr, "", buffer.data(), bufferSize - 1,
                                                      GetFilePath().c_str());
        if (length < bufferSize - 3)
            return buffer;
        bufferSize += kContainerBufferStep;
    }
}

void COldSettings::ReadContainers()
{
    m_containers.clear();
    const std::vector<char> keyNames = ReadContainerKeyNames();
    // Zero-separated names, ending in an empty one.
    for (const char* key = keyNames.data(); *key != '\0'; key += std::char_traits<char>::length(key) + 1)
    {
        std::vector<char> value(kContainerBufferStep, '\0');
        const DWORD length = GetPrivateProfileStringA(kContainers, key, "", value.data(),
                                                      kContainerBufferStep, GetFilePath().c_str());
        // The key is the canonical name, and the value is the distinguished name.
        m_containers.emplace_back(key, std::string(value.data(), length));
    }
}

void COldSettings::ApplyTo(CJob& job) const
{
    // Switched off: the old company-wide disclaimer takes effect only when an
    // administrator switches it on.
    job.SetActive(0);
    job.SetName(kMigratedRuleName);
    job.SetUseHtmlDisclaimer(m_useHtml);
    job.SetHtmlTemplate(m_htmlTemplate);
    job.SetUseTextDisclaimer(m_useText);
    job.SetTextTemplate(m_textTemplate);
    job.SetInsertAtText(m_insertAtText);

    // The old single insertion text becomes the only marker for both text and HTML.
    CStrVector<0> markers;
    markers.push_back(m_insertText);
    job.SetTextMarkers(markers);
    job.SetHtmlMarkers(markers);

    job.SetAttachFile(m_attachFile);
    job.AddAttachment(m_attachment);

    CRefCountPtr<COrgUnits> units = job.GetOrgUnits();
    // The job's units and excluded senders are replaced, not merged.
    units->clear();
    for (const auto& [canonicalName, distinguishedName] : m_containers)
        units->insert(CRefCountPtr<COrgUnit>(new COrgUnit(canonicalName.c_str(), distinguishedName.c_str())));

    // The old filter knew senders by address only: each becomes a user without
    // canonical name.
    CRefCountPtr<CUsers> excluded = job.GetExcludedSenders();
    excluded->clear();
    for (const std::string& address : m_filter)
        excluded->insert(CRefCountPtr<CUser>(new CUser("", address.c_str())));
    job.SetExcludeSenders(m_useFilter);
}
