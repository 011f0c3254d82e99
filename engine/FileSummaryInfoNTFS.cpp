/*
 * Keeps a file's summary properties as user extended attributes. Save writes the summary set, then
 * the document summary set. Each non-empty set is written this way: the file is opened and checked
 * for attribute support, every attribute under the set's prefix is removed, one attribute is set
 * per value, and the file is synced. Failures are thrown through ErrorTraits with an HRESULT built
 * from errno.
 */
#include "include/FileSummaryInfoNTFS.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kSource = "FileSummaryInfoNTFS";
// ERROR_INVALID_FUNCTION: what a file system that cannot keep the properties answers.
constexpr DWORD kErrorInvalidFunction = 1;

DWORD ErrorCodeOf(int error)
{
    // Both not-supported codes give one answer; any other errno goes through the Win32 mapping.
    if (error == ENOTSUP || error == EOPNOTSUPP)
        return HRESULT_FROM_WIN32(kErrorInvalidFunction);
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
}

std::string SetPrefix(const FMTID& set)
{
    if (set == FMTID_SummaryInformation)
        return "user.summary.";
    if (set == FMTID_DocSummaryInformation)
        return "user.docsummary.";
    return "user.properties.";
}

// The open file, closed however the write ends.
class CPropertyFile
{
public:
    explicit CPropertyFile(const std::string& path)
        : m_handle(open(CodePagePathToFileSystem(path).c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
    {
    }
    CPropertyFile(const CPropertyFile&) = delete;
    CPropertyFile& operator=(const CPropertyFile&) = delete;
    ~CPropertyFile()
    {
        if (m_handle >= 0)
            close(m_handle);
    }
    int Get() const { return m_handle; }

private:
    int m_handle;
};

// The names of the file's attributes of one set.
bool ListSetAttributes(int handle, const std::string& prefix, std::vector<std::string>& names)
{
    std::vector<char> list;
    for (;;)
    {
        const ssize_t needed = flistxattr(handle, nullptr, 0);
        if (needed < 0)
            return false;
        list.resize(static_cast<std::size_t>(needed));
        const ssize_t got = flistxattr(handle, list.data(), list.size());
        if (got >= 0)
        {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) // grown since it was sized: ask again
            return false;
    }
    for (std::size_t start = 0; start < list.size();)
    {
        // The list holds the names back to back, each ended by its NUL, so the next name starts
        // one past this one.
        const std::string name(list.data() + start);
        if (name.starts_with(prefix))
            names.push_back(name);
        start += name.size() + 1;
    }
    return true;
}
} // namespace

template <class ErrorTraits>
CFileSummaryInfoNTFS<ErrorTraits>::CFileSummaryInfoNTFS(const char* path)
    : m_path(path != nullptr ? path : "")
{
}

template <class ErrorTraits>
std::string CFileSummaryInfoNTFS<ErrorTraits>::AttributeName(const FMTID& set, PROPID id)
{
    std::string name;
    if (set == FMTID_SummaryInformation)
    {
        switch (id)
        {
        case PIDSI_TITLE:
            name = "title";
            break;
        case PIDSI_SUBJECT:
            name = "subject";
            break;
        case PIDSI_AUTHOR:
            name = "author";
            break;
        case PIDSI_COMMENTS:
            name = "comments";
            break;
        }
    }
    else if (set == FMTID_DocSummaryInformation && id == PIDDSI_CATEGORY)
        name = "category";
    // An id outside the known ones is kept by number: id 7 of the document summary set becomes
    // "user.docsummary.property7".
    if (name.empty())
        name = "property" + std::to_string(id);
    return SetPrefix(set) + name;
}

template <class ErrorTraits> HRESULT CFileSummaryInfoNTFS<ErrorTraits>::Save()
{
    WritePropertySet(FMTID_SummaryInformation, m_summary);
    return WritePropertySet(FMTID_DocSummaryInformation, m_documentSummary);
}

template <class ErrorTraits>
HRESULT CFileSummaryInfoNTFS<ErrorTraits>::WritePropertySet(FMTID set, CValues values)
{
    if (values.empty())
        return S_OK;

    // Opening the file's property storage: the file itself, on a file system that keeps user
    // attributes (asking for one that is not there tells which kind it is).
    CPropertyFile file(m_path);
    // The probe asks for the size of the set's "property0" attribute; ENODATA, an absent
    // attribute, still shows attributes are supported, while a failed open or any errno but
    // ENODATA and ERANGE is thrown.
    if (file.Get() < 0 || (fgetxattr(file.Get(), AttributeName(set, 0).c_str(), nullptr, 0) < 0 &&
                           errno != ENODATA && errno != ERANGE))
        ErrorTraits::ThrowError(ErrorCodeOf(errno), "Failed to call StgOpenStorageEx", kSource, 119);

    // The set is created anew: whatever it held before goes.
    std::vector<std::string> existing;
    // Old attributes of this set go first, so a property missing from `values` does not survive
    // from an earlier save; attributes of the other sets stay.
    if (!ListSetAttributes(file.Get(), SetPrefix(set), existing))
        ErrorTraits::ThrowError(ErrorCodeOf(errno), "Failed to create new IPropertyStorage", kSource, 131);
    for (const std::string& name : existing)
        if (fremovexattr(file.Get(), name.c_str()) != 0 && errno != ENODATA)
            ErrorTraits::ThrowError(ErrorCodeOf(errno), "Failed to create new IPropertyStorage", kSource,
                                    131);

    for (const auto& [id, text] : values)
    {
        // Values held in the ANSI code page are stored as UTF-8 bytes without a terminating NUL.
        const std::string value = AnsiToUtf8(text);
        if (fsetxattr(file.Get(), AttributeName(set, id).c_str(), value.data(), value.size(), 0) != 0)
            ErrorTraits::ThrowError(
                ErrorCodeOf(errno),
                FormatString("Failed to write '%d' properties", static_cast<int>(values.size())), kSource,
                154);
    }

    if (fsync(file.Get()) != 0)
        ErrorTraits::ThrowError(ErrorCodeOf(errno), "Failed to commit changes to IPropertyStorage", kSource,
                                161);
    return S_OK;
}

// Explicit instantiation for CommonErrorTraits, so that the member definitions kept in this file
// exist for other files.
template class CFileSummaryInfoNTFS<CommonErrorTraits>;
