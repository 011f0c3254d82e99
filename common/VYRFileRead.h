#pragma once
// A read-only handle of an existing file; it owns the file and closes it.

#include "platform/win32/FileApi.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <string>

class CVYRFileRead
{
public:
    // Opens an existing file for reading; on failure the handle stays invalid and the last
    // error tells why. The share mode is accepted for callers' sake and has no effect.
    CVYRFileRead(const std::string& path, DWORD shareMode);
    CVYRFileRead(const CVYRFileRead&) = delete;
    CVYRFileRead& operator=(const CVYRFileRead&) = delete;
    virtual ~CVYRFileRead();

    bool IsValid() const { return m_handle >= 0; }
    // The low 32 bits of the file size; 0xFFFFFFFF when the handle is invalid or the size
    // cannot be taken.
    DWORD GetSize() const;
    // The whole file size; false when it cannot be taken.
    bool GetFullSize(std::uint64_t& size) const;
    // Reads up to count bytes, stopping early only at the end of the file; false when the
    // read fails (the last error is set).
    bool Read(void* buffer, DWORD count);

private:
    int m_handle = -1;
};
