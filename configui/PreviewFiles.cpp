/*
 * Makes and tracks temporary preview files for one shared instance. Create tries the folder of the
 * bottom template and then a private temporary folder, and records each file it makes.
 * BeginPreview deletes the files of the previous preview. RemoveAll, run at destruction, also
 * deletes the private folder. WritePreviewText fills a created file as UTF-8 with a byte order
 * mark.
 */
#include "configui/PreviewFiles.h"

#include "configui/VYRMFCException.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// mkostemps replaces the six X's, the kUniqueLetters copied back in CreateIn.
constexpr char kBaseName[] = "VYRTmpPreviewDisclaimer-XXXXXX";

// Closes the descriptor however the write ends.
struct FileDescriptor
{
    int fd;
    ~FileDescriptor()
    {
        // A failed open leaves a negative descriptor, which is not closed.
        if (fd >= 0)
            close(fd);
    }
};

// The Win32 code of the failure; ERROR_SUCCESS when every byte was written.
DWORD WriteAll(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size())
    {
        const ssize_t result = write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return Win32ErrorFromErrno(errno);
        if (result == 0)
            return ERROR_WRITE_FAULT;
        written += static_cast<std::size_t>(result);
    }
    return ERROR_SUCCESS;
}
} // namespace

CPreviewFiles& CPreviewFiles::Instance()
{
    static CPreviewFiles files;
    return files;
}

CPreviewFiles::~CPreviewFiles()
{
    RemoveAll();
}

void CPreviewFiles::BeginPreview()
{
    // Failures to delete are ignored, and the list is cleared either way.
    for (const std::string& file : m_files)
        unlink(CodePagePathToFileSystem(file).c_str());
    m_files.clear();
}

void CPreviewFiles::RemoveAll()
{
    BeginPreview();
    if (!m_privateFolder.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_privateFolder, ignored);
        m_privateFolder.clear();
    }
}

// Any backslash wins over slashes: "C:\t\a/b.htm" is cut at the last backslash and gives "C:/t/".
// A path with no separator gives an empty folder, which sends Create to the private folder.
std::string CPreviewFiles::TemplateFolder(const std::string& bottomTemplatePath)
{
    std::size_t cut = bottomTemplatePath.rfind('\\');
    if (cut == std::string::npos)
        cut = bottomTemplatePath.rfind('/');
    if (cut == std::string::npos)
        return {};
    std::string folder = bottomTemplatePath.substr(0, cut + 1);
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    return folder;
}

std::string CPreviewFiles::CreateIn(const std::string& folder, const char* extension)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += kBaseName;
    path += extension;
    const std::size_t suffixLength = std::char_traits<char>::length(extension);
    std::string onDisk = CodePagePathToFileSystem(path);
    // The suffix length keeps the extension after the X's; the file is created empty and only its
    // name is kept.
    const int fd = mkostemps(onDisk.data(), static_cast<int>(suffixLength), O_CLOEXEC);
    if (fd < 0)
        return {};
    close(fd);
    // The letters that took the place of the X's are ASCII, the same in both spellings.
    constexpr std::size_t kUniqueLetters = 6;
    // With ".htm" the suffix is 4, so the 6 letters before it are copied into the code page
    // spelling of the path.
    path.replace(path.size() - suffixLength - kUniqueLetters, kUniqueLetters,
                 onDisk.substr(onDisk.size() - suffixLength - kUniqueLetters, kUniqueLetters));
    m_files.push_back(path);
    return path;
}

std::string CPreviewFiles::PrivateFolder()
{
    if (m_privateFolder.empty())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vyr-preview-XXXXXX").string();
        // A failure leaves the folder unset, so the next call tries again and this one returns an
        // empty path.
        if (mkdtemp(pattern.data()))
            m_privateFolder = pattern;
    }
    return FileSystemPathToCodePage(m_privateFolder);
}

std::string CPreviewFiles::Create(const std::string& bottomTemplatePath, const char* extension)
{
    const std::string folder = TemplateFolder(bottomTemplatePath);
    std::string path = folder.empty() ? std::string() : CreateIn(folder, extension);
    if (path.empty())
    {
        const std::string privateFolder = PrivateFolder();
        if (!privateFolder.empty())
            path = CreateIn(privateFolder, extension);
    }
    if (path.empty())
    {
        const std::string tried = (folder.empty() ? std::string("<temp>/") : folder) + kBaseName + extension;
        // The message names the template folder, or "<temp>/" when the template path had none.
        throw CVYRMFCTextException("Failed to create temporary file: " + tried, __FILE__, __LINE__);
    }
    return path;
}

void WritePreviewText(const std::string& path, const std::u16string& text)
{
    // Our own file, written again in place: never through a link someone put there meanwhile.
    FileDescriptor file{
        open(CodePagePathToFileSystem(path).c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0)
        throw CVYRMFCOLEException(Win32ErrorFromErrno(errno), path, __FILE__, __LINE__);
    const DWORD failure = WriteAll(file.fd, "\xEF\xBB\xBF" + WideToMultiByte(text, CP_UTF8));
    if (failure != ERROR_SUCCESS)
        throw CVYRMFCOLEException(failure, path, __FILE__, __LINE__);
}
