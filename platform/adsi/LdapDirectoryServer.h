#pragma once
// A directory server reached with OpenLDAP's libldap (a Global Catalog on 3268/3269, or any LDAP
// server). Connects and binds in the constructor; every call is bounded by the configured time
// limit, so a dead server costs seconds, never a hang.

#include "platform/adsi/DirectoryServer.h"

#include <memory>
#include <mutex>

typedef struct ldap LDAP;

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
    // False once the connection failed (server gone, time limit hit): it is not used again.
    bool IsReusable() const { return !m_broken; }
    // Marks a connection taken from the pool: the server may have closed it while it was idle, so
    // the next call reconnects once when it finds the connection gone.
    void MarkReused() { m_reused = true; }

private:
    struct LdapCloser
    {
        void operator()(LDAP* ld) const;
    };

    void Connect();
    bool PasswordTravelsProtected() const;
    void Bind();
    void ReadRootDse();
    void ReadSchema();
    [[noreturn]] void ThrowLdapError(int code, const std::string& action);
    std::vector<CDirectoryEntry> SearchRaw(const std::string& base, int scope, const std::string& filter,
                                           const std::vector<std::string>& attributes);

    CDirectorySettings m_settings;
    std::unique_ptr<LDAP, LdapCloser> m_ld;
    std::mutex m_mutex;
    CDirectoryEntry m_rootDse;
    std::shared_ptr<const CAttributeSchema> m_schema;
    bool m_broken = false;
    bool m_reused = false;
};
