#include "platform/cdo/CdoLocalFile.h"

#include "platform/cdo/CdoError.h"
#include "platform/cdo/MimeText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

namespace
{
// Win32 error numbers that FailFor passes to HRESULT_FROM_WIN32.
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorAccessDenied = 5;

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && CMimeText::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// A scheme of two characters or more ("http:", "ftp:"); "C:" is a drive, not a scheme.
bool HasForeignScheme(std::string_view url)
{
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i)
    {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
            return false;
    }
    return true;
}

std::string PercentDecode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A percent sign with two hex digits after it becomes one byte, so "a%20b" gives "a b". A
        // sign without them, as in "%zz", is copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        }
        else
            out += text[i];
    }
    return out;
}

// The entry of the folder whose name equals `name` without regard to letter case.
std::string FindNoCase(const std::string& folder, const std::string& name)
{
    // The folder is the path resolved so far, such as "mail/"; an empty folder means the current
    // directory. The directory is closed on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(folder.empty() ? "." : folder.c_str()), closedir);
    if (!directory)
        return {};
    const std::string wanted = CMimeText::Lower(name);
    // When several entries differ only in case, the first one readdir returns wins, in an order
    // the file system chooses.
    while (dirent* entry = readdir(directory.get()))
        if (CMimeText::Lower(entry->d_name) == wanted)
            return entry->d_name;
    return {};
}

// The path as the Windows file system would resolve it; the path unchanged when nothing fits.
std::string ResolvePath(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return path;
    std::string slashed = path;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    if (::stat(slashed.c_str(), &info) == 0)
        return slashed;
    // Traced for "Mail\Logo.PNG" where the disk holds mail/logo.png: both stat calls fail, "Mail"
    // is found as "mail", then "Logo.PNG" is found as "logo.png" inside it, giving
    // "mail/logo.png".
    std::string resolved = slashed.starts_with('/') ? "/" : "";
    size_t position = slashed.starts_with('/') ? 1 : 0;
    while (position <= slashed.size())
    {
        size_t next = slashed.find('/', position);
        if (next == std::string::npos)
            next = slashed.size();
        const std::string element = slashed.substr(position, next - position);
        position = next + 1;
        // Doubled and trailing slashes yield empty elements, which are skipped.
        if (element.empty())
            continue;
        const std::string candidate = resolved + element;
        if (::lstat(candidate.c_str(), &info) == 0)
            resolved = candidate;
        else
        {
            const std::string match = FindNoCase(resolved, element);
            // An element found under no spelling ends the lookup. Opening the slashed path then
            // reports the system's own error.
            if (match.empty())
                return slashed;
            resolved += match;
        }
        if (next < slashed.size())
            resolved += '/';
    }
    return resolved;
}

// Closes the file when the read ends, however it ends.
struct CDescriptor
{
    int value;
    ~CDescriptor() { ::close(value); }
};

HRESULT FailFor(int error, const std::string& path)
{
    // ENOENT becomes HRESULT_FROM_WIN32(2), ENOTDIR the path-not-found code, and denied access or
    // a directory the access-denied code. Any other errno gives E_FAIL.
    DWORD code = 0;
    switch (error)
    {
    case ENOENT:
        code = kErrorFileNotFound;
        break;
    case ENOTDIR:
        code = kErrorPathNotFound;
        break;
    case EACCES:
    case EPERM:
    case EISDIR:
        code = kErrorAccessDenied;
        break;
    default:
        break;
    }
    const std::string text = "Cannot read the file \"" + path + "\": " + std::strerror(error) + ".";
    return CCdoError::Fail(code != 0 ? HRESULT_FROM_WIN32(code) : E_FAIL, CMimeText::Utf8ToUtf16(text));
}

struct MediaTypeEntry
{
    const char* extension;
    const char* type;
};

constexpr MediaTypeEntry kMediaTypes[] = {
    {"txt", "text/plain"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"csv", "text/csv"},
    {"xml", "text/xml"},
    {"rtf", "application/rtf"},
    {"ics", "text/calendar"},
    {"vcf", "text/vcard"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"png", "image/png"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"7z", "application/x-7z-compressed"},
    {"doc", "application/msword"},
    {"dot", "application/msword"},
    {"xls", "application/vnd.ms-excel"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"eml", "message/rfc822"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"avi", "video/x-msvideo"},
};
} // namespace

HRESULT CCdoLocalFile::Read(const std::u16string& url)
{
    std::string path = CMimeText::Utf16ToUtf8(url);
    if (StartsWithNoCase(path, "file://"))
    {
        path = PercentDecode(path.substr(7));
        if (StartsWithNoCase(path, "localhost/"))
            path.erase(0, 9);
    }
    else if (HasForeignScheme(path))
        return CCdoError::Fail(E_INVALIDARG,
                               u"Only local files can be added; the URL \"" + url + u"\" is not fetched.");
    if (path.empty())
        return CCdoError::Fail(E_INVALIDARG, u"No file is named.");

    // Only the opened path is resolved. Descriptions and the file name keep the path as given.
    const std::string resolved = ResolvePath(path);
    // O_NONBLOCK: a FIFO or device must not stall the message; only regular files are read.
    const int descriptor = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return FailFor(errno, path);
    const CDescriptor closer{descriptor};
    struct stat info;
    if (::fstat(descriptor, &info) != 0)
        return FailFor(errno, path);
    // Opening a directory read-only succeeds on POSIX systems, so fstat is where a directory is
    // caught and reported as access denied.
    if (S_ISDIR(info.st_mode))
        return FailFor(EISDIR, path);
    if (!S_ISREG(info.st_mode))
        return CCdoError::Fail(E_INVALIDARG,
                               CMimeText::Utf8ToUtf16("\"" + path + "\" is not a regular file."));

    std::string contents;
    // The size only sizes the buffer. Reading goes on until read returns 0, so a file that grows
    // or shrinks meanwhile is read as it is.
    contents.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    while (true)
    {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return FailFor(errno, path);
        }
        if (count == 0)
            break;
        contents.append(buffer, static_cast<size_t>(count));
    }
    // Contents and name change only after a complete read; any failure leaves the earlier ones.
    m_contents = std::move(contents);
    const size_t cut = path.find_last_of("/\\");
    m_name = cut == std::string::npos ? path : path.substr(cut + 1);
    return S_OK;
}

std::string CCdoLocalFile::MediaType() const
{
    // "Report.PDF" gives "pdf" and application/pdf, and "a.tar.gz" uses only "gz". A name without
    // a dot, or with an unlisted extension, gives application/octet-stream.
    const size_t dot = m_name.rfind('.');
    if (dot != std::string::npos)
    {
        const std::string extension = CMimeText::Lower(m_name.substr(dot + 1));
        for (const MediaTypeEntry& entry : kMediaTypes)
            if (extension == entry.extension)
                return entry.type;
    }
    return "application/octet-stream";
}
