#pragma once
// A log file that several processes write at once: the SMTP service's short runs (one per message)
// beside a long-running one. Every line goes to the end of the file in one write (O_APPEND), under
// a shared lock on the file; emptying the file (a fresh start, a rotation) takes the lock
// exclusively, so no line is written into a file that another process is copying or emptying,
// and none is lost between the copy and the emptying. A new file is readable by its owner and
// group only: it names the senders, recipients and subjects of the mail.
//
// Threads. Appends of many threads run side by side: the kernel keeps each O_APPEND write whole,
// so they only share the file lock, which the process takes once for all its appending threads
// (the lock belongs to the open file, not to a thread: one thread's unlock would end it for all).
// Opening, closing, emptying and rotating wait for the appends under way and hold off new ones.
//
// A file that cannot be opened or written is said once on standard error, with its path and the
// system's reason; the caller goes on without the log.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

class CSharedLogFile
{
public:
    // The mode of a new log file and of its archives.
    static constexpr unsigned kFileMode = 0640;

    CSharedLogFile() = default;
    ~CSharedLogFile();
    CSharedLogFile(const CSharedLogFile&) = delete;
    CSharedLogFile& operator=(const CSharedLogFile&) = delete;

    // Opens the file for appending, creating it when missing; with truncate empties it. A file that
    // is new, empty or emptied gets header first. 0, or the errno (said on standard error).
    int Open(const std::string& path, bool truncate, const std::function<std::string()>& header);
    void Close();
    bool IsOpen() const { return m_fd.load(std::memory_order_acquire) >= 0; }
    const std::string& Path() const { return m_path; }

    // The size of the open file, as a rotation judges it; false when none is open.
    bool GetSize(std::uintmax_t& size);

    // Appends text (whole lines) in one write. 0, or the errno (said on standard error once).
    int Append(const std::string& text);

    enum class Rotation
    {
        NotNeeded,
        Rotated,
        ArchiveFailed,
    };
    // With the file locked against every writer: when it is larger than limit, archive (which
    // copies the file by its path) runs, and only when it succeeds is the file emptied and given
    // header. An archive that fails leaves the file as it was.
    Rotation RotateIfLarger(std::uintmax_t limit, const std::function<bool()>& archive,
                            const std::function<std::string()>& header);

private:
    // The file lock shared by this process's appending threads: taken by the first, given back
    // by the last.
    class CSharedFileLock
    {
    public:
        explicit CSharedFileLock(CSharedLogFile& file);
        ~CSharedFileLock();
        CSharedFileLock(const CSharedFileLock&) = delete;
        CSharedFileLock& operator=(const CSharedFileLock&) = delete;

    private:
        CSharedLogFile& m_file;
    };

    void CloseExclusive();
    // Writes all of text at the end of the file; the file is locked by the caller.
    int WriteLocked(const std::string& text);
    int StartLocked(bool truncate, const std::function<std::string()>& header);
    void ReportFailure(const char* action, int error);
    void ClearFailure();

    // Shared by appends, exclusive for everything that opens, closes or empties the file.
    std::shared_mutex m_access;
    std::mutex m_fileLockCount;
    int m_fileLockHolders = 0; // appending threads under the process's shared file lock
    std::atomic<int> m_fd{-1};
    std::string m_path;
    std::atomic<bool> m_failureReported{false};
};
