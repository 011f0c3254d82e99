#include "platform/adsi/PasswordFile.h"

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryError.h"
#include "platform/win32/SystemMessage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
class CFileDescriptor
{
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

[[noreturn]] void Refuse(const std::string& path, const std::string& why)
{
    throw CDirectoryError(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
                          "The directory password file " + path + " " + why);
}
} // namespace

std::string ReadPasswordFile(const std::string& path)
{
    if (path.empty())
        throw CDirectoryError(E_INVALIDARG, "A simple directory bind needs the value PasswordFile.");
    const CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0)
        Refuse(path, std::string("cannot be opened: ") + std::strerror(errno) + ".");
    // The checks look at the opened file itself, so a swap of the path in between changes nothing.
    struct stat status = {};
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        Refuse(path, "is not a regular file.");
    if (status.st_uid != geteuid())
        Refuse(path, "must belong to the user the service runs as.");
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        Refuse(path, "must not be accessible by group or others (chmod 600).");

    std::string content;
    char buffer[256];
    for (;;)
    {
        const ssize_t got = read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Refuse(path, "cannot be read.");
        if (got == 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
    }
    std::memset(buffer, 0, sizeof buffer);
    const size_t lineEnd = content.find_first_of("\r\n");
    if (lineEnd != std::string::npos)
        content.resize(lineEnd);
    // A DN with an empty password is an unauthenticated bind, which servers may let pass as an
    // anonymous one: the administrator would believe the service bound as the DN.
    if (content.empty())
        Refuse(path, "holds no password.");
    return content;
}
