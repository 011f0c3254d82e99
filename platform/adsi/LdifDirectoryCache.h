#pragma once
// The LDIF directory a long-running process opened last, handed to every later lookup while the
// file and the settings stay as they were: opening it again costs a message more than its
// searches do. A changed or replaced file (or changed settings) opens the directory afresh, so
// the next lookup sees the new data. Only the opened directory is kept, never an answer.

#include "platform/adsi/DirectorySettings.h"

#include <sys/stat.h>

#include <memory>

class CDirectoryServer;

class CLdifDirectoryCache
{
public:
    // The directory of the settings (an LDIF directory); throws CDirectoryError as opening does.
    static std::shared_ptr<CDirectoryServer> Open(const CDirectorySettings& settings);

private:
    // One state of a file: an edit sets its times, a replacement changes its inode.
    struct FileState
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified = {};
        struct timespec changed = {};

        static FileState Of(const std::string& path);
        bool operator==(const FileState& other) const;
    };
};
