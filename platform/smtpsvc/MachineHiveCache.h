#pragma once
// A value that the service reads from the machine hive for every message, kept by each thread
// for as long as the hive file shows the identity (device, inode, size, modification and change
// times) it had when the value was read: the next message after any change to the hive reads the
// value afresh, and the ones before it cost one look at the file instead of a walk through the
// hive under the registry's shared lock. A value read from a hive that changed too recently for
// its time stamps to tell a later change is not kept (CFileIdentity::IsSettled), nor a value
// whose reading failed.

#include "platform/registry/RegistryStore.h"
#include "platform/win32/FileIdentity.h"

#include <string>
#include <sys/stat.h>

template <class Value> class CMachineHiveCache
{
public:
    // The kept value while the hive is as it was, else read() gives it; read returns whether the
    // value may be kept.
    template <class Read> Value Get(Read read)
    {
        const std::string path = CRegistryStore::HiveFilePath(RegistryHive::LocalMachine);
        CFileIdentity identity;
        const bool known = IdentityOf(path, identity);
        if (known && m_kept && m_path == path && m_identity == identity)
            return m_value;
        Value value{};
        const bool keep = read(value);
        m_kept = keep && known && identity.IsSettled();
        if (m_kept)
        {
            m_path = path;
            m_identity = identity;
            m_value = value;
        }
        return value;
    }

private:
    // Taken before the value is read: a change while it is read gives the file another identity,
    // so the value is read again at the next message. Never through a link, as the registry reads.
    static bool IdentityOf(const std::string& path, CFileIdentity& identity)
    {
        struct stat status
        {
        };
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        identity = CFileIdentity::From(status);
        return true;
    }

    bool m_kept = false;
    std::string m_path;
    CFileIdentity m_identity;
    Value m_value{};
};
