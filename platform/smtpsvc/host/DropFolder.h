#pragma once
// The Drop folder as the Pickup service fills it: a result is first written whole under a
// pending name that belongs to its claim (.pub-<identifier>, flushed with the folder), and
// published by renaming it to <identifier>.eml once the claim is marked done. A run stopped
// between the two finds the pending result by its claim and either publishes it (marked done) or
// writes it afresh (not marked), so a result appears once.

#include "platform/smtpsvc/host/FolderSync.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

class CDropFolder
{
public:
    // A pending result written but not yet on the disk: its file stays open until it is finished,
    // and one never finished is closed and left for the next start to write afresh.
    class Pending
    {
    public:
        Pending() = default;
        Pending(Pending&& other) noexcept;
        Pending& operator=(Pending&& other) noexcept;
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        ~Pending();

    private:
        friend class CDropFolder;
        int m_fd = -1;
        CFolderSync::Ticket m_entry = 0; // the creation of its name
    };

    explicit CDropFolder(std::string folder);

    // Makes the folder and removes the temporary files of processes that are gone. 0, or the
    // errno with error set.
    int Open(std::string& error);

    // Writes the parts one after the other as the pending result of id, with exactly mode, and
    // flushes file and folder. 0 or the errno; nothing pending is left on failure.
    int WritePending(const std::string& id, const std::vector<std::string_view>& parts, mode_t mode);
    // The first half of WritePending: the parts are written, not yet flushed. 0 or the errno;
    // nothing pending is left on failure.
    int StartPending(const std::string& id, const std::vector<std::string_view>& parts, mode_t mode,
                     Pending& pending);
    // The second half: flushes the file and its name in the folder, and closes it. 0 or the errno;
    // nothing pending is left on failure.
    int FinishPending(const std::string& id, Pending& pending) { return FinishPending(id, pending, 0); }
    // The same with head followed by length bytes of the open file from offset.
    int WritePendingCopy(const std::string& id, std::string_view head, int fd, off_t offset, off_t length,
                         mode_t mode);
    bool HasPending(const std::string& id) const;
    void RemovePending(const std::string& id);
    // Gives the pending result its final name and flushes the folder. 0 or the errno.
    int Publish(const std::string& id);
    // Gives the pending result its final name without waiting for the disk: the name is durable
    // once Flush(placed) returns 0. 0 or the errno of the rename.
    int Place(const std::string& id, CFolderSync::Ticket& placed);
    // Notes that what the folder shows now is to be made durable (a result placed by a run that
    // was stopped before its flush).
    CFolderSync::Ticket Shown() { return m_sync.Changed(); }
    // Returns once the changes before the ticket are durable. 0 or the errno.
    int Flush(CFolderSync::Ticket ticket) { return m_sync.SyncSince(ticket); }
    // The same without waiting: false while no flush that covers the ticket has ended.
    bool HasFlushed(CFolderSync::Ticket ticket, int& error) { return m_sync.HasSynced(ticket, error); }
    // A result published under the id (earlier versions published before marking a claim done).
    bool HasResult(const std::string& id) const;

    const std::string& Folder() const { return m_folder; }

private:
    int CreatePending(const std::string& id, mode_t mode, Pending& pending) const;
    int FinishPending(const std::string& id, Pending& pending, int error) const;
    std::string PendingPath(const std::string& id) const { return m_folder + "/.pub-" + id; }
    std::string ResultPath(const std::string& id) const { return m_folder + "/" + id + ".eml"; }

    std::string m_folder;
    mutable CFolderSync m_sync; // shared by the workers that write results at the same time
};
