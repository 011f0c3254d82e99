#pragma once
// The Badmail folder beside Pickup: messages that the service gave up on, each with a report
// file beside it (<name>.report) that says why, for the administrator to look at.

#include <string>

class CBadmailFolder
{
public:
    explicit CBadmailFolder(std::string folder);

    // Makes the folder. 0, or the errno with error set.
    int Open(std::string& error);

    // Moves the file here under its original name (or the name with suffix when that is
    // taken) after writing its report. 0 or the errno; placedAs is the path it has here.
    int SetAside(const std::string& path, const std::string& originalName, const std::string& suffix,
                 const std::string& reason, std::string& placedAs);

    const std::string& Folder() const { return m_folder; }

private:
    std::string FreeName(const std::string& originalName, const std::string& suffix) const;

    std::string m_folder;
};
