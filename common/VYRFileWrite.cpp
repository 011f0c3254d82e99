#include "common/VYRFileWrite.h"

#include "platform/win32/SystemMessage.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::size_t kMaxWriteChunk = 0x40000000;

int OpenFlags(DWORD creationDisposition)
{
    switch (creationDisposition)
    {
    case CREATE_NEW:
        return O_CREAT | O_EXCL;
    case CREATE_ALWAYS:
        return O_CREAT | O_TRUNC;
    case OPEN_EXISTING:
        return 0;
    case OPEN_ALWAYS:
        return O_CREAT;
    case TRUNCATE_EXISTING:
        return O_TRUNC;
    default:
        return -1;
    }
}
} // namespace

CVYRFileWrite::CVYRFileWrite(const std::string& path, DWORD /*shareMode*/, DWORD creationDisposition)
{
    const int flags = OpenFlags(creationDisposition);
    if (flags < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    m_handle = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0666);
    if (m_handle < 0)
        SetLastError(Win32ErrorFromErrno(errno));
}

CVYRFileWrite::~CVYRFileWrite()
{
    Close();
}

bool CVYRFileWrite::Write(const void* buffer, DWORD count)
{
    if (!IsValid())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const auto* source = static_cast<const char*>(buffer);
    std::size_t left = count;
    while (left > 0)
    {
        const ssize_t written = write(m_handle, source, std::min(left, kMaxWriteChunk));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            SetLastError(Win32ErrorFromErrno(errno));
            return false;
        }
        source += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool CVYRFileWrite::Flush()
{
    if (!IsValid() || fsync(m_handle) != 0)
    {
        SetLastError(IsValid() ? Win32ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

bool CVYRFileWrite::Close()
{
    if (!IsValid())
        return true;
    const int result = close(m_handle);
    m_handle = -1;
    if (result != 0)
    {
        SetLastError(Win32ErrorFromErrno(errno));
        return false;
    }
    return true;
}
