/*
 * Appends timestamped error lines to the log file whose path SetPath stored. Error copies the path
 * under a mutex so the file work runs unlocked, then opens the file for append without creating it
 * or following a link. It takes a shared flock and writes one line, with any line breaks in the
 * text turned into spaces.
 */
#include "platform/smtpsvc/ServiceLog.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace
{
std::mutex g_lock;
std::string g_path;

std::string TimePrefix()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // strftime returns the number of bytes it wrote, not counting the terminating null, so the
    // string holds exactly the prefix.
    const std::size_t length = std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S : ", &local);
    return std::string(text, length);
}

// Line breaks would split one error into lines of no time.
std::string OneLine(std::string text)
{
    for (char& ch : text)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    return text;
}
} // namespace

void CServiceLog::SetPath(std::string path)
{
    std::lock_guard lock(g_lock);
    g_path = std::move(path);
}

void CServiceLog::Error(const std::string& text)
{
    std::string path;
    {
        std::lock_guard lock(g_lock);
        path = g_path;
    }
    if (path.empty())
        return;
    struct File
    {
        int fd;
        ~File()
        {
            if (fd >= 0)
                close(fd);
        }
    } file{open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC)};
    const int fd = file.fd;
    if (fd < 0)
        return;
    // Shared, as every writer's: a rotation, which copies and empties the log, holds it exclusively.
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR)
    {
    }
    const std::string line = TimePrefix() + "Error: " + OneLine(text) + "\n";
    // A short write resumes at the next unwritten byte; EINTR retries, while an error or a
    // zero-byte write drops the rest of the line.
    for (std::size_t done = 0; done < line.size();)
    {
        const ssize_t written = write(fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
    }
    flock(fd, LOCK_UN);
}
