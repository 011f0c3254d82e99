#pragma once
// The "GC:" namespace: a container whose only child is the forest's Global Catalog, an object
// that searches the whole forest. Objects opened through it (IADsOpenDSObject) use its server.

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryServer.h"

#include <atomic>
#include <memory>
#include <string>

// The DN of "<provider>//[server/]dn" with the path escapes of '/' resolved. A first segment
// without '=' names a server; the configured directory answers for every server.
std::string DnOfPathRest(const std::string& rest);

class CGlobalCatalogContainer final : public IADsContainer, public IADsOpenDSObject
{
public:
    // A new container with one reference.
    static CGlobalCatalogContainer* Create(std::shared_ptr<CDirectoryServer> server);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT get__NewEnum(IUnknown** enumerator) override;
    HRESULT OpenDSObject(LPWSTR path, LPWSTR user, LPWSTR password, LONG flags, IDispatch** object) override;

private:
    explicit CGlobalCatalogContainer(std::shared_ptr<CDirectoryServer> server);
    ~CGlobalCatalogContainer() = default;

    std::atomic<ULONG> m_references{1};
    std::shared_ptr<CDirectoryServer> m_server;
};
