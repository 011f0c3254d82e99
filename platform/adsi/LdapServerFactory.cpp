// The LDAP side's way in: a connection from the pool, for CLdapModule.

#include "platform/adsi/DirectoryServer.h"
#include "platform/adsi/LdapConnectionPool.h"
#include "platform/adsi/LdapModule.h"

std::shared_ptr<CDirectoryServer> AcquireLdapDirectoryServer(const CDirectorySettings& settings)
{
    return CLdapConnectionPool::Acquire(settings);
}
