/*
 * Puts a Win32-style read interface on a POSIX descriptor: every failure becomes a Win32 code
 * through SetLastError, the size comes from fstat, and Read loops over chunks until it has count
 * bytes or reaches the end of the file.
 */
#include "common/VYRFileRead.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A single read() call moves at most about 2 GiB on Linux; larger requests are split.
constexpr std::size_t kMaxReadChunk = 0x40000000;
} // namespace

CVYRFileRead::CVYRFileRead(const std::string& path, DWORD /*shareMode*/)
{
    m_handle = open(CodePagePathToFileSystem(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_handle < 0)
    {
        // errno is converted at once, before any other call can overwrite it.
        SetLastError(Win32ErrorFromErrno(errno));
        return;
    }
    // A folder opens for reading on POSIX but is no file to read.
    struct stat status
    {
    };
    if (fstat(m_handle, &status) == 0 && S_ISDIR(status.st_mode))
    {
        close(m_handle);
        m_handle = -1;
        SetLastError(ERROR_ACCESS_DENIED);
    }
}

CVYRFileRead::~CVYRFileRead()
{
    if (IsValid())
        close(m_handle);
    m_handle = -1;
}

bool CVYRFileRead::GetFullSize(std::uint64_t& size) const
{
    struct stat status
    {
    };
    if (!IsValid() || fstat(m_handle, &status) != 0)
    {
        // With no descriptor errno says nothing, so the invalid-handle code is set instead.
        SetLastError(IsValid() ? Win32ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

DWORD CVYRFileRead::GetSize() const
{
    std::uint64_t size = 0;
    if (!GetFullSize(size))
        return 0xFFFFFFFFu;
    // Only the low 32 bits are kept: a size of 0x100000010 gives 0x10.
    return static_cast<DWORD>(size);
}

bool CVYRFileRead::Read(void* buffer, DWORD count)
{
    if (!IsValid())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    auto* target = static_cast<char*>(buffer);
    std::size_t left = count;
    while (left > 0)
    {
        const ssize_t got = read(m_handle, target, std::min(left, kMaxReadChunk));
        if (got < 0)
        {
            // An interrupted read retries the same request; a read of zero bytes means end of file
            // and returns true, leaving the rest of the buffer untouched.
            if (errno == EINTR)
                continue;
            SetLastError(Win32ErrorFromErrno(errno));
            return false;
        }
        if (got == 0)
            break;
        target += got;
        left -= static_cast<std::size_t>(got);
    }
    return true;
}
