/*
 * Holds a descriptor to a regular file and reads ranges with pread. Reads therefore never move a
 * shared file offset and work on a const object.
 */
#include "platform/adsi/ReadOnlyFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

CReadOnlyFile::~CReadOnlyFile()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

bool CReadOnlyFile::Open(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status = {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        close(descriptor);
        return false;
    }
    // The old descriptor is closed only after the new file passed its checks, so a failed Open
    // keeps the previous file open.
    if (m_descriptor >= 0)
        close(m_descriptor);
    m_descriptor = descriptor;
    m_status = status;
    return true;
}

std::optional<std::string> CReadOnlyFile::Read(std::uint64_t offset, std::size_t length) const
{
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t got =
            pread(m_descriptor, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // A zero read means the file ended before length bytes: the whole read fails rather than
        // returning a short string.
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::optional<std::string> CReadOnlyFile::ReadAll() const
{
    // Uses the size seen at Open; if the file shrank since, the read fails, and if it grew, only
    // the old size is read.
    return Read(0, static_cast<std::size_t>(m_status.st_size));
}
