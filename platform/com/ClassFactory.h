#pragma once
// IClassFactory, and the class factory of an in-process server's class.

#include "platform/com/ComBase.h"
#include "platform/com/ComModule.h"

inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : IUnknown
{
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The signature of DllGetClassObject, the export through which CoCreateInstance asks a server.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();

// The class factory of the object class TObject (a CComObjectT<...> of ComObject.h, or any class
// with a static HRESULT CreateInstance(REFIID, void**)). Aggregation is refused with
// CLASS_E_NOAGGREGATION. A server keeps one factory per class for the life of the library
// ("cached"): its reference count only locks the module while references are out.
template <class TObject> class CComClassFactoryT final : public IClassFactory
{
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory)
        {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override
    {
        CComDllModule::LockCurrent();
        return 2;
    }
    ULONG Release() override
    {
        CComDllModule::UnlockCurrent();
        return 1;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        return TObject::CreateInstance(iid, object);
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            CComDllModule::LockCurrent();
        else
            CComDllModule::UnlockCurrent();
        return S_OK;
    }
};
