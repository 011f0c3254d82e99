#pragma once
// Files that survive a crash: written beside their target under an exclusive temporary name,
// flushed to the disk, and renamed into place, with the folder flushed after it, so a reader
// finds the old file or the whole new one and never a part of it. And the advisory lock with
// which processes that change one file take turns.

#include <string>
#include <string_view>
#include <vector>

// The errno of the first failing step, 0 on success. The temporary file is removed on failure.
// mode applies to a new file; an existing target keeps its mode.
int WriteFileDurably(const std::string& path, std::string_view content, unsigned mode = 0644);
// The same for a file that only this account may have made: a target of another account is not
// replaced (EPERM), and a new file gets exactly mode.
int WriteOwnFileDurably(const std::string& path, std::string_view content, unsigned mode);

// Whether the path names a character device or a FIFO (through symbolic links), which takes
// what is written to it as a stream: it is written with WriteToStreamFile.
bool IsStreamFile(const std::string& path);
// Writes all of the content into an existing character device or FIFO. EINVAL when the path
// names anything else by the time it is opened (nothing is written then).
int WriteToStreamFile(const std::string& path, std::string_view content);

// Writes the content under a new name in the folder (an exclusive temporary file, flushed) and
// returns it in temporaryPath; the caller renames it into place.
int WriteTemporaryFile(const std::string& folder, std::string_view content, std::string& temporaryPath,
                       unsigned mode = 0644);

// Flushes a folder's entries (a rename or unlink inside it) to the disk.
int SyncFolder(const std::string& folder);

// Renames without replacing an existing target (EEXIST then).
int RenameNoReplace(const std::string& from, const std::string& to);

// Creates the folder and its missing parents. 0 on success or when it exists.
int MakeFolders(const std::string& folder, unsigned mode = 0755);

// The whole content of a file; the errno on failure.
int ReadWholeFile(const std::string& path, std::string& content);

// The rest of an open file, read into content sized for `size` bytes first (a file that grows
// meanwhile is still read to its end); the errno on failure.
int ReadOpenFile(int fd, std::size_t size, std::string& content);

// An exclusive (or shared) flock on a lock file, held for the object's life.
class CFileLock
{
public:
    CFileLock() = default;
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;
    ~CFileLock();

    // Waits for the lock (wait) or fails at once with EWOULDBLOCK. 0 on success.
    int Acquire(const std::string& lockPath, bool exclusive, bool wait = true);
    void Release();

private:
    int m_fd = -1;
};

// The names in a folder, without "." and "..". Empty when it cannot be read.
std::vector<std::string> ListFolder(const std::string& folder);
