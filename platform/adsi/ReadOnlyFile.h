#pragma once
// A file open for reading by position for as long as the object lives. Reads that the file no
// longer holds (it was cut short meanwhile) come back short instead of faulting as a mapping would.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

class CReadOnlyFile
{
public:
    CReadOnlyFile() = default;
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;
    ~CReadOnlyFile();

    // False when the path names no regular file that can be opened.
    bool Open(const std::string& path);
    const struct stat& Status() const { return m_status; }
    // The bytes at the offset; nothing when the file does not hold them all.
    std::optional<std::string> Read(std::uint64_t offset, std::size_t length) const;
    // The whole file as it was opened; nothing when it cannot be read.
    std::optional<std::string> ReadAll() const;

private:
    int m_descriptor = -1;
    struct stat m_status = {};
};
