#include "platform/adsi/GlobalCatalogContainer.h"

#include "platform/adsi/DirectoryObject.h"
#include "platform/adsi/VariantEnumerator.h"

CGlobalCatalogContainer::CGlobalCatalogContainer(std::shared_ptr<CDirectoryServer> server)
    : m_server(std::move(server))
{
}

CGlobalCatalogContainer* CGlobalCatalogContainer::Create(std::shared_ptr<CDirectoryServer> server)
{
    return new CGlobalCatalogContainer(std::move(server));
}

HRESULT CGlobalCatalogContainer::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IADsContainer)
    {
        *object = static_cast<IADsContainer*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CGlobalCatalogContainer::AddRef()
{
    return ++m_references;
}

ULONG CGlobalCatalogContainer::Release()
{
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CGlobalCatalogContainer::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CGlobalCatalogContainer::get__NewEnum(IUnknown** enumerator)
{
    if (!enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    try
    {
        CDirectoryObject* catalog = CDirectoryObject::Create(m_server, CDirectoryObject::Kind::SearchRoot,
                                                             m_server->GlobalCatalogBase());
        VARIANT element;
        VariantInit(&element);
        element.vt = VT_DISPATCH;
        element.pdispVal = static_cast<IADs*>(catalog); // the enumerator takes over this reference
        *enumerator = CVariantEnumerator::Create({element});
        return S_OK;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}
