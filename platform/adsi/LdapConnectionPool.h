#pragma once
// Keeps bound LDAP connections for reuse, as a directory client caches its connections: the
// lookup of one sender binds several objects (the Global Catalog, the manager, each delegate),
// and a new connection and bind for each would cost a round of network and Kerberos traffic.

#include "platform/adsi/DirectorySettings.h"

#include <memory>

class CDirectoryServer;

class CLdapConnectionPool
{
public:
    // A connection for the settings, for one lookup: an idle one of the same settings, or a new
    // one. When the caller lets go of it, a connection that still works goes back to the pool.
    // Throws CDirectoryError at once while the directory is given up.
    static std::shared_ptr<CDirectoryServer> Acquire(const CDirectorySettings& settings);
};
