#pragma once
// IUnknown for a small object that is made with new and deletes itself with its last reference:
// a thread-safe count that starts at zero, and QueryInterface answering IUnknown and each of the
// listed interface identifiers with the one interface TInterface.

#include "platform/com/ComBase.h"

#include <atomic>

template <class TInterface, const IID&... kInterfaceIds> class CUnknownImplT : public TInterface
{
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && ((iid != kInterfaceIds) && ...))
            return E_NOINTERFACE;
        *object = static_cast<TInterface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    CUnknownImplT() = default;
    virtual ~CUnknownImplT() = default;

private:
    std::atomic<ULONG> m_references{0};
};
