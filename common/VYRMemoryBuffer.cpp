#include "common/VYRMemoryBuffer.h"

#include "common/Paths.h"
#include "common/VYRFileRead.h"
#include "common/VYRFileWrite.h"
#include "platform/win32/SystemMessage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kTemporaryNameAttempts = 100;

// The file that saving replaces: the target of a symbolic link, so the link stays.
std::string ResolveSaveTarget(const std::string& path)
{
    struct stat status
    {
    };
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

std::string TemporaryNameFor(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    return path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Makes the new file as accessible as the one it replaces, so readers keep their access.
void KeepModeOf(const std::string& original, const std::string& replacement)
{
    struct stat status
    {
    };
    if (stat(original.c_str(), &status) == 0)
        chmod(replacement.c_str(), status.st_mode & 07777);
}

// The rename is only durable once the folder's entry is on disk; failing that costs durability
// after a crash, not the save itself.
void SyncFolderOf(const std::string& path)
{
    std::string folder = GetDirectoryPart(path);
    if (folder.empty())
        folder = path.starts_with('/') ? "/" : ".";
    const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0)
    {
        fsync(handle);
        close(handle);
    }
}

bool WriteTemporaryFile(const std::string& temporary, const BYTE* data, DWORD size)
{
    CVYRFileWrite file(temporary, FILE_SHARE_READ, CREATE_NEW);
    if (!file.IsValid())
        return false;
    const bool written = (size == 0 || file.Write(data, size)) && file.Flush();
    return file.Close() && written;
}
} // namespace

CVYRMemoryBuffer::~CVYRMemoryBuffer()
{
    Free();
}

void CVYRMemoryBuffer::Grow(DWORD count)
{
    const std::uint64_t capacity = std::uint64_t{m_capacity} + std::max(kGrowthStep, count);
    if (capacity > std::numeric_limits<DWORD>::max())
        throw std::bad_alloc();
    void* data = std::realloc(m_data, static_cast<std::size_t>(capacity));
    if (data == nullptr)
        throw std::bad_alloc();
    m_data = static_cast<BYTE*>(data);
    m_capacity = static_cast<DWORD>(capacity);
}

void CVYRMemoryBuffer::Write(const void* bytes, DWORD count)
{
    // Grows also when the write would exactly fill the buffer.
    if (std::uint64_t{m_cursor} + count >= m_capacity)
        Grow(count);
    if (count > 0)
        std::memcpy(m_data + m_cursor, bytes, count);
    m_cursor += count;
    m_used = std::max(m_used, m_cursor);
}

bool CVYRMemoryBuffer::Read(void* target, DWORD count)
{
    if (count > GetRemaining())
        return false;
    if (count > 0)
        std::memcpy(target, m_data + m_cursor, count);
    m_cursor += count;
    return true;
}

bool CVYRMemoryBuffer::Skip(DWORD count)
{
    if (count > GetRemaining())
        return false;
    m_cursor += count;
    return true;
}

void CVYRMemoryBuffer::Free()
{
    std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_used = 0;
    m_cursor = 0;
}

bool CVYRMemoryBuffer::LoadFromFile(const std::string& path)
{
    Free();
    CVYRFileRead file(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!file.IsValid())
        return false;
    std::uint64_t size = 0;
    if (!file.GetFullSize(size))
        return false;
    if (size > std::numeric_limits<DWORD>::max())
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (size > 0)
    {
        m_data = static_cast<BYTE*>(std::calloc(static_cast<std::size_t>(size), 1));
        if (m_data == nullptr)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    }
    m_capacity = static_cast<DWORD>(size);
    m_used = m_capacity;
    m_cursor = 0;
    if (!file.Read(m_data, m_used))
    {
        Free();
        return false;
    }
    return true;
}

bool CVYRMemoryBuffer::SaveToFile(const std::string& path) const
{
    const std::string target = ResolveSaveTarget(path);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt)
    {
        const std::string temporary = TemporaryNameFor(target);
        if (!WriteTemporaryFile(temporary, m_data, m_used))
        {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            unlink(temporary.c_str());
            return false;
        }
        KeepModeOf(target, temporary);
        if (rename(temporary.c_str(), target.c_str()) != 0)
        {
            SetLastError(Win32ErrorFromErrno(errno));
            unlink(temporary.c_str());
            return false;
        }
        SyncFolderOf(target);
        return true;
    }
    return false;
}
