#include "platform/smtpsvc/host/BadmailFolder.h"

#include "platform/smtpsvc/DurableFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace
{
constexpr mode_t kFolderMode = 0750;
constexpr mode_t kReportMode = 0640;
// A message here is read as a result in Drop is: by the service account and its group, never
// wider than the file that came in.
constexpr mode_t kMessageMode = 0640;

bool Exists(const std::string& path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0;
}

// Gives the message the mode of a result before it is placed. A claim that is no regular file is
// moved as it is: a link's mode means nothing, and it is never followed.
int NarrowMode(const std::string& path)
{
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode) ||
        fchmodat(AT_FDCWD, path.c_str(), info.st_mode & kMessageMode, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    return errno == EOPNOTSUPP ? 0 : errno; // replaced by a link meanwhile
}

std::string NowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}
} // namespace

CBadmailFolder::CBadmailFolder(std::string folder) : m_folder(std::move(folder)) {}

int CBadmailFolder::Open(std::string& error)
{
    if (const int result = MakeFolders(m_folder, kFolderMode); result != 0)
    {
        error = "cannot create the folder " + m_folder + ": " + std::strerror(result);
        return result;
    }
    return 0;
}

std::string CBadmailFolder::FreeName(const std::string& originalName, const std::string& suffix) const
{
    const std::string plain = m_folder + "/" + originalName;
    if (!Exists(plain) && !Exists(plain + ".report"))
        return plain;
    return plain + "." + suffix;
}

int CBadmailFolder::SetAside(const std::string& path, const std::string& originalName,
                             const std::string& suffix, const std::string& reason, std::string& placedAs)
{
    placedAs = FreeName(originalName, suffix);
    const std::string report = "Set aside by vyr-smtpsvc pickup on " + NowText() +
                               ".\nFile in Pickup: " + originalName + "\nReason: " + reason + "\n";
    // The report first: a message in Badmail always has its reason beside it.
    if (const int error = WriteFileDurably(placedAs + ".report", report, kReportMode); error != 0)
        return error;
    if (const int error = NarrowMode(path); error != 0)
        return error;
    if (const int error = RenameNoReplace(path, placedAs); error != 0)
        return error;
    return SyncFolder(m_folder);
}
