#include "smtpsink/LogFile.h"

#include "common/FileVersionInfo.h"
#include "platform/registry/Registry.h"
#include "platform/win32/CodePage.h"

#include <ctime>

namespace
{
constexpr std::size_t kMaxPath = 1023;

std::string FolderOf(const std::string& path)
{
    std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos)
        cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}
} // namespace

CLogFile::~CLogFile()
{
    Close();
}

CSharedLogFile::Rotation CLogFile::RotateIfLarger(std::uintmax_t limit, const std::function<bool()>& archive)
{
    std::lock_guard lock(m_lock);
    return m_file.RotateIfLarger(limit, archive, [this] { return GetHeader() + '\n'; });
}

std::string CLogFile::GetFileName() const
{
    std::string module = FileSystemPathToCodePage(GetModuleFileNameOf(VYR_THIS_MODULE));
    if (module.size() > kMaxPath)
        module.resize(kMaxPath);
    return FolderOf(module) + "VYRDisclaimer.log";
}

std::string CLogFile::GetCdoLibraryPath()
{
    // Reading the path needs no write access, and asking for it could cost the line on a
    // registry this process may only read.
    CRegistryKey key;
    if (key.Open(HKEY_CLASSES_ROOT, kCdoServerKey, KEY_READ) != ERROR_SUCCESS)
        return {};
    // The value is a file-system path, registered as its own bytes: it must not pass through the
    // system code page, or a path outside that page would no longer name the library.
    std::u16string widePath;
    if (key.QueryWideString("", widePath) != ERROR_SUCCESS)
        return {};
    std::string path = WideToFileSystemPath(widePath);
    if (path.size() > kMaxPath)
        path.resize(kMaxPath);
    return path;
}

std::string CLogFile::GetHeader() const
{
    std::string sinkVersion;
    CFileVersionInfo sinkInfo;
    sinkInfo.CreateForModule(VYR_THIS_MODULE);
    sinkInfo.FormatVersion(sinkVersion, 3);

    const std::string cdoPath = GetCdoLibraryPath();
    std::string cdoVersion;
    if (!cdoPath.empty())
    {
        CFileVersionInfo cdoInfo;
        if (cdoInfo.Create(cdoPath.c_str()))
            cdoInfo.FormatVersion(cdoVersion, 4);
        else
            cdoVersion = "0.0.0.0";
    }

    std::string header;
    header += std::string(61, '-') + "\n";
    header += "VYRDisclaimer Devoz " + sinkVersion + " log file.\n";
    header += "All lines are prefixed with time of event occurence.\n";
    header += cdoPath + " version: " + cdoVersion + "\n";
    header += "Error lines contain ERROR keyword after time stamp.\n";
    header += std::string(62, '-') + "\n";
    return header;
}

// Every line asks for the time, and the C library's local time takes a process-wide lock: each
// thread makes the prefix once a second. Plain thread-locals: one with a destructor would keep
// the library from ever being unloaded.
std::string CLogFile::GetTimePrefix() const
{
    thread_local std::time_t t_second = -1;
    thread_local char t_text[64];
    thread_local std::size_t t_length = 0;
    const std::time_t now = std::time(nullptr);
    if (now != t_second)
    {
        std::tm local{};
        localtime_r(&now, &local);
        t_length = std::strftime(t_text, sizeof t_text, "%d.%m.%Y %H:%M:%S : ", &local);
        t_second = now;
    }
    return std::string(t_text, t_length);
}

bool CLogFile::GetSize(std::uintmax_t& size)
{
    return m_file.GetSize(size);
}

CLogFile* GetLogFile()
{
    static CLogFile log;
    return &log;
}
