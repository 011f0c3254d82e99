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
    // The same, giving a file that it creates the permissions (reduced by the umask) instead
    // of 0666: 0600 for a file that only its owner may read.
    CVYRFileWrite(const std::string& path, DWORD shareMode, DWORD creationDisposition, unsigned permissions);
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

    // Replaces the whole content of the file at path (of the file a symbolic link there points
    // to; the link stays) with the bytes. An existing file keeps its owner, group and mode, so
    // that whoever could read it before still can; a new one gets mode 0640. The new content goes into a
    // temporary file beside it that is then renamed over it, so a reader sees the old file or the new one,
    // never a part. Where that cannot keep the owner and group (they are not the writer's to
    // give) or the folder cannot be written, an existing file that the writer may write is
    // overwritten in place instead. False when no way succeeds; the last error tells why.
    static bool ReplaceContent(const std::string& path, const void* data, DWORD size);

private:
    int m_handle = -1;
};
