#pragma once
// The LDIF directory a long-running process opened last, handed to every later lookup while the
// file and the settings stay as they were: opening it again costs a message more than its
// searches do. A changed or replaced file (or changed settings) opens the directory afresh, so
// the next lookup sees the new data. Only the opened directory is kept, never an answer.

#include "platform/adsi/DirectorySettings.h"

#include <memory>

class CDirectoryServer;

class CLdifDirectoryCache
{
public:
    // The directory of the settings (an LDIF directory); throws CDirectoryError as opening does.
    static std::shared_ptr<CDirectoryServer> Open(const CDirectorySettings& settings);
};
