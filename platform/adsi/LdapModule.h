#pragma once
// The LDAP client (libldap, its TLS and SASL libraries) costs a process more to load than all the
// rest of the agent, and most installations read an LDIF file: so the LDAP side of the directory
// layer is a module of its own, VYRLdap.so beside the library that asks for it, loaded on the
// first connection to an LDAP server. A program that links the LDAP side in (the tests) uses that
// instead.

#include "platform/adsi/DirectorySettings.h"

#include <memory>

class CDirectoryServer;

class CLdapModule
{
public:
    static constexpr const char* kFileName = "VYRLdap.so";
    static constexpr const char* kExportName = "VYRLdapAcquireFunction";
    using AcquireFunction = std::shared_ptr<CDirectoryServer> (*)(const CDirectorySettings& settings);

    // A bound connection for the settings, from the LDAP module's connection pool. Throws
    // CDirectoryError when the module cannot be loaded, or as the connection fails.
    static std::shared_ptr<CDirectoryServer> Acquire(const CDirectorySettings& settings);

private:
    static AcquireFunction Load(std::string& error);
};

// Defined by the LDAP side of the directory layer where it is linked in.
std::shared_ptr<CDirectoryServer> AcquireLdapDirectoryServer(const CDirectorySettings& settings)
    __attribute__((weak, visibility("hidden")));
