#pragma once
// A directory server reached with OpenLDAP's libldap (a Global Catalog on 3268/3269, or any LDAP
// server). Connects and binds in the constructor; the constructor and what is asked of the server
// afterwards share one deadline, the configured time limit (see CLdapConnection), so a dead server
// costs one limit, never a hang.

#include "platform/adsi/DirectoryServer.h"
#include "platform/adsi/LdapConnection.h"

#include <memory>

class CLdapDirectoryServer : public CDirectoryServer
{
public:
    explicit CLdapDirectoryServer(const CDirectorySettings& settings);
    ~CLdapDirectoryServer() override;

    std::vector<CDirectoryEntry> Search(const std::string& base, ADS_SCOPEENUM scope,
                                        const CLdapFilter& filter,
                                        const std::vector<std::string>& attributes) override;
    const CAttributeSchema& Schema() const override;
    const CDirectoryEntry& RootDse() const override;

    const CDirectorySettings& Settings() const { return m_settings; }
    // Only a bound connection may serve another lookup.
    bool IsReusable() const { return m_connection.GetState() == CLdapConnection::State::Bound; }
    // Starts a lookup on a connection taken from the pool (see CLdapConnection::ReuseForLookup).
    void ReuseForLookup(const CDirectorySettings& settings);

private:
    void ReadRootDse();
    void ReadSchema();
    std::vector<CDirectoryEntry> SearchRaw(const std::string& base, int scope, const std::string& filter,
                                           const std::vector<std::string>& attributes);

    CDirectorySettings m_settings;
    CLdapConnection m_connection;
    CDirectoryEntry m_rootDse;
    std::shared_ptr<const CAttributeSchema> m_schema;
};
