// VYRLdap.so: the LDAP side of the directory layer, loaded by the libraries that read the
// directory only when the settings name an LDAP server. Its one export hands out the function that
// acquires a connection from the module's pool.

#include "platform/adsi/DirectoryServer.h"
#include "platform/adsi/LdapConnectionPool.h"

namespace
{
std::shared_ptr<CDirectoryServer> Acquire(const CDirectorySettings& settings)
{
    return CLdapConnectionPool::Acquire(settings);
}
} // namespace

extern "C" __attribute__((visibility("default"))) void* VYRLdapAcquireFunction()
{
    return reinterpret_cast<void*>(&Acquire);
}
