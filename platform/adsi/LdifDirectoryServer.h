#pragma once
// A directory held in an LDIF file (RFC 2849), for installations without a directory server.
// The file is read once per change of its modification time and shared by all connections.

#include "platform/adsi/DirectoryServer.h"

#include <memory>

class CLdifDirectoryServer : public CDirectoryServer
{
public:
    explicit CLdifDirectoryServer(const CDirectorySettings& settings);

    std::vector<CDirectoryEntry> Search(const std::string& base, ADS_SCOPEENUM scope,
                                        const CLdapFilter& filter,
                                        const std::vector<std::string>& attributes) override;
    const CAttributeSchema& Schema() const override;
    const CDirectoryEntry& RootDse() const override;

    struct Content
    {
        std::vector<CDirectoryEntry> entries;
        // Of each entry, its name as normal RDNs (see NormalizeRdns).
        std::vector<std::vector<std::string>> normalizedRdns;
        CAttributeSchema schema;
        CDirectoryEntry rootDse;
    };

private:
    std::shared_ptr<const Content> m_content;
};
