#include "platform/adsi/GlobalCatalogContainer.h"

#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/DirectoryObject.h"
#include "platform/adsi/VariantEnumerator.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"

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
    // IUnknown and IDispatch are answered through the IADsContainer base, so each query yields the
    // same pointer.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IADsContainer)
    {
        *object = static_cast<IADsContainer*>(this);
        AddRef();
        return S_OK;
    }
    if (iid == IID_IADsOpenDSObject)
    {
        *object = static_cast<IADsOpenDSObject*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CGlobalCatalogContainer::AddRef()
{
    // The count starts at one from Create, and the atomic lets threads add and drop references
    // concurrently.
    return ++m_references;
}

ULONG CGlobalCatalogContainer::Release()
{
    const ULONG left = --m_references;
    // The object deletes itself on the last release, so nothing may touch members after that.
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

HRESULT CGlobalCatalogContainer::OpenDSObject(LPWSTR path, LPWSTR user, LPWSTR password, LONG /*flags*/,
                                              IDispatch** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Alternate credentials are refused because objects always use the container's own server.
    if ((user && *user) || (password && *password))
        return E_INVALIDARG;
    if (!path)
        return E_ADS_BAD_PATHNAME;
    const std::string pathText = WideToMultiByte(std::u16string_view(path), CP_UTF8);
    if (pathText.size() <= 5 || !EqualsIgnoringAsciiCase(pathText.substr(0, 5), "GC://"))
        return E_ADS_BAD_PATHNAME;
    try
    {
        *object = static_cast<IADs*>(CDirectoryObject::Create(m_server, CDirectoryObject::Kind::Entry,
                                                              DnOfPathRest(pathText.substr(5))));
        return S_OK;
    }
    catch (const CDirectoryError& error)
    {
        // The failure is reported together with the path before its result code goes back to the
        // caller.
        ReportDirectoryFailure("binding " + pathText, error);
        return error.Result();
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}
