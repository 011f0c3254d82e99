/*
 * Maps a regular file privately and read-only. Each Open first drops the previous mapping, and the
 * descriptor is closed as soon as the mapping exists.
 */
#include "platform/adsi/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

CMappedFile::~CMappedFile()
{
    if (m_address != nullptr)
        munmap(m_address, m_size);
}

bool CMappedFile::Open(const std::string& path)
{
    // Released before the new open, so a failed Open leaves the object empty.
    if (m_address != nullptr)
        munmap(m_address, m_size);
    m_address = nullptr;
    m_size = 0;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status = {};
    bool opened = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    // An empty file is not mapped; Open returns true with a null, zero-length view.
    if (opened && status.st_size > 0)
    {
        void* address =
            mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
        opened = address != MAP_FAILED;
        if (opened)
        {
            m_address = address;
            m_size = static_cast<std::size_t>(status.st_size);
        }
    }
    close(descriptor);
    if (opened)
        m_status = status;
    return opened;
}
