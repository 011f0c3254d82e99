#pragma once
// The hive files: where they lie, reading them (shared, unchanging snapshots) and changing them
// atomically under a lock that other processes honour.

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryNode.h"

#include <functional>
#include <memory>
#include <string>

class CRegistryStore
{
public:
    // A change runs on a copy of the hive; it returns ERROR_SUCCESS and sets changed when the
    // copy is to be written, any other code to leave the hive as it was.
    using Change = std::function<LONG(CRegistryNode& root, bool& changed)>;

    // hive: LocalMachine or CurrentUser (ClassesRoot lies inside LocalMachine).
    static std::string HiveFilePath(RegistryHive hive);

    // The hive as it is on disk; an empty hive when its file does not exist yet. ERROR_BADDB when
    // the file is damaged.
    static LONG Read(RegistryHive hive, std::shared_ptr<const CRegistryNode>& root);
    // Reads, changes and writes the hive under its exclusive lock (temporary file, fsync, rename).
    static LONG Modify(RegistryHive hive, const Change& change);
    // ERROR_SUCCESS when this process may write the hive, else ERROR_ACCESS_DENIED.
    static LONG CheckWriteAccess(RegistryHive hive);
};
