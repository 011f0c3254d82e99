#pragma once
// A log file that several processes write at once: the SMTP service's short runs (one per message)
// beside a long-running one. Every line goes to the end of the file in one write (O_APPEND), under
// a shared lock on the file; emptying the file (a fresh start, a rotation) takes the lock
// exclusively, so no line is written into a file that another process is copying or emptying,
// and none is lost between the copy and the emptying. A new file is readable by its owner and
// group only: it names the senders, recipients and subjects of the mail.
//
// A file that cannot be opened or written is said once on standard error, with its path and the
// system's reason; the caller goes on without the log.

#include <cstdint>
#include <functional>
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
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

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
    // Writes all of text at the end of the file; the file is locked by the caller.
    int WriteLocked(const std::string& text);
    int StartLocked(bool truncate, const std::function<std::string()>& header);
    void ReportFailure(const char* action, int error);

    int m_fd = -1;
    std::string m_path;
    bool m_failureReported = false;
};
