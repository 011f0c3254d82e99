/*
 * Helpers for the HTML and EML trace copies. The folder comes from a value under the trace key in
 * HKLM, and the message id becomes a file name with path and control characters removed.
 * CreateTraceCopy makes a new file there, numbering the name while it is taken. Afterwards
 * WriteTraceProperties fills the copy's NTFS summary properties from CDO texts read through
 * ReadCdoText, and the guarded form turns each failure into a log line.
 */
#include "engine/TraceCopy.h"

#include "common/Paths.h"
#include "include/FileSummaryInfoNTFS.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtrT.h"
#include "platform/registry/Registry.h"
#include "platform/win32/CodePage.h"

namespace
{
// Reading the folders needs no more than read access. Asking for write access as well would
// switch the copies off, without a word, wherever the service's account may only read the
// machine's registry.
constexpr REGSAM kTraceKeyAccess = KEY_READ;
// The value must fit a buffer of this many bytes with its terminator.
constexpr std::size_t kMaxFolderBytes = 1023;
// Leaves room for a number and the extension within a file name of 255 bytes.
constexpr std::size_t kMaxNameBytes = 200;
// Caps the numbered tries: after the name with "-999" the search stops, and the last failed file
// is returned.
constexpr int kMaxNameAttempts = 1000;
} // namespace

std::string ReadTraceFolder(const char* valueName)
{
    CRegistryKey key;
    // Any failure to open, a missing key included, turns the copy off.
    if (key.Open(HKEY_LOCAL_MACHINE, kTraceKey, kTraceKeyAccess) != ERROR_SUCCESS)
        return {};
    std::string folder;
    DWORD type = REG_NONE;
    // The type test keeps out binary and number values. With kMaxFolderBytes at 1023, a folder of
    // 1022 bytes passes and one of 1023 is refused.
    if (key.QueryString(valueName, folder, &type) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || folder.empty() || folder.size() + 1 > kMaxFolderBytes)
        return {};
    AddTrailingBackslash(folder, '/');
    return folder;
}

void MakeFileNameSafe(std::string& text)
{
    for (char removed : {'\\', '/', ':', '*', '?', '"', '<', '>', '|', '\t', '\r', '\n'})
        std::erase(text, removed);
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 32)
            ch = '_';
}

std::unique_ptr<CVYRFileWrite> CreateTraceCopy(const std::string& folder, const std::string& messageId,
                                               const char* extension, std::string& path)
{
    std::string name = messageId;
    MakeFileNameSafe(name);
    // The cut comes after cleaning, so the 200-byte limit counts only the bytes that remain.
    if (name.size() > kMaxNameBytes)
        name.resize(kMaxNameBytes);
    // An empty id, or one made only of removed characters, still gives a usable name.
    if (name.empty())
        name = "message";
    const std::string first = folder + name + extension;
    std::unique_ptr<CVYRFileWrite> file;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt)
    {
        // Example: with name "x" and extension ".eml", the tries are "x.eml", then "x-1.eml",
        // "x-2.eml" and so on.
        path = attempt == 0 ? first : folder + name + "-" + std::to_string(attempt) + extension;
        // Created new, so neither an existing file nor a link in its place is ever written.
        file = std::make_unique<CVYRFileWrite>(path, FILE_SHARE_READ, CREATE_NEW, 0600);
        if (file->IsValid())
            return file;
        // Only a clash with an existing name is retried; any other error, such as a missing folder
        // or no access, ends the search at once.
        if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    // The path then reports the name that was wanted, and the invalid file leaves the last error
    // for the caller to read.
    path = first;
    return file;
}

std::string WithoutDoubleQuotes(std::string text)
{
    std::erase(text, '"');
    return text;
}

std::string ReadCdoText(HRESULT result, BSTR text, IUnknown* source)
{
    const std::u16string wide = BstrToString(text);
    // The BSTR is freed before the result is checked, so a throwing check does not leave it
    // behind.
    SysFreeString(text);
    CheckComResult(result, source);
    return WideToMultiByte(wide);
}

std::string ReadCdoText(IMessage* message, HRESULT (IMessage::*property)(BSTR*))
{
    BSTR text = nullptr;
    const HRESULT result = (message->*property)(&text);
    return ReadCdoText(result, text, message);
}

namespace
{
// The attachments' file names in their order, each after "; " once the text is not empty.
std::string AttachmentNames(IMessage* message)
{
    CComPtrT<IBodyParts> attachments;
    CheckComResult(message->get_Attachments(&attachments), message);
    LONG count = 0;
    // A null collection counts as no attachments; items are fetched from index 1, as CDO
    // collections count them.
    if (attachments)
        CheckComResult(attachments->get_Count(&count), attachments.Get());
    std::string names;
    for (LONG index = 1; index <= count; ++index)
    {
        CComPtrT<IBodyPart> part;
        CheckComResult(attachments->get_Item(index, &part), attachments.Get());
        BSTR name = nullptr;
        // A null part reads as an empty name. Because "; " goes in only once the text is
        // non-empty, a leading empty name leaves no trace.
        const HRESULT result = part ? part->get_FileName(&name) : S_OK;
        const std::string text = ReadCdoText(result, name, part.Get());
        if (!names.empty())
            names += "; ";
        names += text;
    }
    return names;
}
} // namespace

void WriteTraceProperties(const std::string& path, IMessage* message, const std::string& sender)
{
    CFileSummaryInfoNTFS<CommonErrorTraits> properties(path.c_str());
    properties.SetCategory("Sent mail");
    properties.SetSubject(ReadCdoText(message, &IMessage::get_Subject).c_str());
    properties.SetAuthor(sender.c_str());
    properties.SetTitle(WithoutDoubleQuotes(ReadCdoText(message, &IMessage::get_To)).c_str());
    properties.SetComments(AttachmentNames(message).c_str());
    properties.Save();
}

void WriteTracePropertiesGuarded(const std::string& path, IMessage* message, const std::string& sender,
                                 CVYRReportFile2T<FreeThreadedModel>* log, TraceComErrors comErrors)
{
    try
    {
        WriteTraceProperties(path, message, sender);
    }
    catch (const CComError& error)
    {
        // Without a log, every failure is dropped silently; the copy on disk is kept either way.
        if (log == nullptr)
            return;
        // For the same COM failure, Named mode logs its description and system text, while Unknown
        // mode writes only the generic line.
        if (comErrors == TraceComErrors::Named)
            log->InfoFormat("\tError during dumping message [%s]: %s - %s", path.c_str(),
                            error.DescriptionA().c_str(), error.ErrorMessage());
        else
            log->InfoFormat("\tUnknown error during dumping message [%s]", path.c_str());
    }
    catch (const CVYRException& exception)
    {
        if (log != nullptr)
            log->InfoFormat("\tError during dumping message [%s]: %s", path.c_str(),
                            exception.GetErrorText().c_str());
    }
    catch (...)
    {
        if (log != nullptr)
            log->InfoFormat("\tUnknown error during dumping message [%s]", path.c_str());
    }
}
