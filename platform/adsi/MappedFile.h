#pragma once
// A file mapped read-only into memory for as long as the object lives. The mapping stays valid
// when the file is replaced by another (rename), so a reader sees one state of it throughout.

#include <sys/stat.h>

#include <string>
#include <string_view>

class CMappedFile
{
public:
    CMappedFile() = default;
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;
    ~CMappedFile();

    // False, leaving the object empty, when the file cannot be opened, is no regular file or
    // cannot be mapped. An empty file maps to an empty view.
    bool Open(const std::string& path);

    std::string_view Bytes() const { return {static_cast<const char*>(m_address), m_size}; }
    // The status of the file that is mapped (not of whatever the path names later).
    const struct stat& Status() const { return m_status; }

private:
    void* m_address = nullptr;
    std::size_t m_size = 0;
    struct stat m_status = {};
};
