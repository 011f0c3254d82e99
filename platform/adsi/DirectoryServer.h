#pragma once
// A connection to the directory that the platform settings name: an LDAP server or an LDIF file.
// Every failure is thrown as CDirectoryError.

#include "platform/adsi/Adsi.h"
#include "platform/adsi/AttributeSchema.h"
#include "platform/adsi/DirectoryEntry.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/adsi/LdapFilter.h"

#include <memory>
#include <string>
#include <vector>

class CDirectoryServer
{
public:
    virtual ~CDirectoryServer();

    // Connects (and binds) by the registry settings.
    static std::shared_ptr<CDirectoryServer> Open();
    static std::shared_ptr<CDirectoryServer> Open(const CDirectorySettings& settings);

    // The entries below base in the scope that match, with the named attributes (all user
    // attributes when the list is empty). A base that does not exist yields no entries.
    virtual std::vector<CDirectoryEntry> Search(const std::string& base, ADS_SCOPEENUM scope,
                                                const CLdapFilter& filter,
                                                const std::vector<std::string>& attributes) = 0;
    virtual const CAttributeSchema& Schema() const = 0;
    virtual const CDirectoryEntry& RootDse() const = 0;

    // The naming context of the domain: the rootDSE's defaultNamingContext, else its first
    // naming context.
    std::string DefaultNamingContext() const;
    // Where a Global Catalog search starts: the configured base, else the forest root.
    std::string GlobalCatalogBase() const;
    // Searches with the short forms of objectCategory ("person") that Active Directory accepts,
    // expanded where the server does not understand them itself.
    std::vector<CDirectoryEntry> SearchWithCategories(const std::string& base, ADS_SCOPEENUM scope,
                                                      CLdapFilter filter,
                                                      const std::vector<std::string>& attributes);
    // The entry itself with the named attributes (all when the list is empty, none with the
    // list {"1.1"}); throws ERROR_DS_NO_SUCH_OBJECT when it does not exist.
    CDirectoryEntry ReadEntry(const std::string& dn, const std::vector<std::string>& attributes);

protected:
    explicit CDirectoryServer(std::string configuredBase);

    // Whether the server is an Active Directory (it then understands its own filter forms).
    bool IsActiveDirectory() const;

private:
    std::string FirstRootValue(const char* attribute) const;
    // The forest root domain: the rootDSE's rootDomainNamingContext, else the domain's context.
    std::string ForestRoot() const;

    std::string m_configuredBase;
};
