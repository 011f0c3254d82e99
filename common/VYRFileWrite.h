#pragma once
// A write-only file handle; it owns the file and closes it.

#include "platform/win32/FileApi.h"
#include "platform/win32/WinTypes.h"

#include <string>

class CVYRFileWrite
{
public:
    // Opens or creates the file for writing by the creation disposition (CREATE_NEW,
    // CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING); on failure the handle stays
    // invalid and the last error tells why. The share mode has no effect here.
    CVYRFileWrite(const std::string& path, DWORD shareMode, DWORD creationDisposition);
    CVYRFileWrite(const CVYRFileWrite&) = delete;
    CVYRFileWrite& operator=(const CVYRFileWrite&) = delete;
    virtual ~CVYRFileWrite();

    bool IsValid() const { return m_handle >= 0; }
    // Writes all count bytes, continuing after short writes; false when a write fails.
    bool Write(const void* buffer, DWORD count);
    // Forces the written bytes to the disk; false when that fails.
    bool Flush();
    // Closes the file; false when closing reports an error (a late write failure).
    bool Close();

private:
    int m_handle = -1;
};
