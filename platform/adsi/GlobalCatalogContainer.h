#pragma once
// The "GC:" namespace: a container whose only child is the forest's Global Catalog, an object
// that searches the whole forest.

#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectoryServer.h"

#include <atomic>
#include <memory>

class CGlobalCatalogContainer final : public IADsContainer
{
public:
    // A new container with one reference.
    static CGlobalCatalogContainer* Create(std::shared_ptr<CDirectoryServer> server);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT get__NewEnum(IUnknown** enumerator) override;

private:
    explicit CGlobalCatalogContainer(std::shared_ptr<CDirectoryServer> server);
    ~CGlobalCatalogContainer() = default;

    std::atomic<ULONG> m_references{1};
    std::shared_ptr<CDirectoryServer> m_server;
};
