#pragma once
// The reference counting of a COM object of an in-process server. The object's class TBase
// provides the interfaces and:
//   HRESULT InternalQueryInterface(REFIID iid, void** object); // set *object without AddRef
//   HRESULT FinalConstruct();                                  // second stage of construction
//   void FinalRelease();                                       // before destruction
// (CComObjectRootBase gives empty FinalConstruct and FinalRelease.) CComObjectT<TBase> adds the
// thread-safe reference count and holds a lock on the module while the object lives.

#include "platform/com/ComBase.h"
#include "platform/com/ComModule.h"

#include <atomic>
#include <new>

class CComObjectRootBase
{
public:
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
};

template <class TBase> class CComObjectT final : public TBase
{
public:
    CComObjectT() { CComDllModule::LockCurrent(); }
    ~CComObjectT() { CComDllModule::UnlockCurrent(); }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        const HRESULT result = TBase::InternalQueryInterface(iid, object);
        if (SUCCEEDED(result) && *object != nullptr)
            static_cast<IUnknown*>(*object)->AddRef();
        return result;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
        {
            // FinalRelease may take and drop references to the object (handing it to a helper
            // that releases it again): a count far from zero keeps those from destroying it a
            // second time from inside.
            m_references = kDestructionGuard;
            TBase::FinalRelease();
            delete this;
        }
        return left;
    }

    // Builds an object, runs FinalConstruct and asks it for iid; the object is destroyed when
    // either fails. *object is nullptr on failure.
    static HRESULT CreateInstance(REFIID iid, void** object)
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        auto* created = new (std::nothrow) CComObjectT<TBase>();
        if (created == nullptr)
            return E_OUTOFMEMORY;
        created->m_references = 1; // held through FinalConstruct, so a self-reference cannot free it
        HRESULT result = created->FinalConstruct();
        if (SUCCEEDED(result))
            result = created->QueryInterface(iid, object);
        created->Release();
        return result;
    }

private:
    static constexpr ULONG kDestructionGuard = ULONG{1} << 30;

    std::atomic<ULONG> m_references{0};
};
