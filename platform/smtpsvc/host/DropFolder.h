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
    explicit CDropFolder(std::string folder);

    // Makes the folder and removes the temporary files of processes that are gone. 0, or the
    // errno with error set.
    int Open(std::string& error);

    // Writes the parts one after the other as the pending result of id, with exactly mode, and
    // flushes file and folder. 0 or the errno; nothing pending is left on failure.
    int WritePending(const std::string& id, const std::vector<std::string_view>& parts, mode_t mode);
    // The same with head followed by length bytes of the open file from offset.
    int WritePendingCopy(const std::string& id, std::string_view head, int fd, off_t offset, off_t length,
                         mode_t mode);
    bool HasPending(const std::string& id) const;
    void RemovePending(const std::string& id);
    // Gives the pending result its final name and flushes the folder. 0 or the errno.
    int Publish(const std::string& id);
    // A result published under the id (earlier versions published before marking a claim done).
    bool HasResult(const std::string& id) const;

    const std::string& Folder() const { return m_folder; }

private:
    int CreatePending(const std::string& id, mode_t mode, int& fd) const;
    int FinishPending(const std::string& id, int fd, int error) const;
    std::string PendingPath(const std::string& id) const { return m_folder + "/.pub-" + id; }
    std::string ResultPath(const std::string& id) const { return m_folder + "/" + id + ".eml"; }

    std::string m_folder;
    mutable CFolderSync m_sync; // shared by the workers that write results at the same time
};
