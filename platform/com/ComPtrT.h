#pragma once
// An owning smart pointer for COM interfaces: holds one reference and releases it when it goes.

#include "platform/com/ComBase.h"

#include <utility>

template <class TInterface> class CComPtrT
{
public:
    CComPtrT() = default;
    // Takes an added reference of its own.
    explicit CComPtrT(TInterface* pointer) : m_pointer(pointer)
    {
        if (m_pointer)
            m_pointer->AddRef();
    }
    CComPtrT(const CComPtrT& other) : CComPtrT(other.m_pointer) {}
    CComPtrT(CComPtrT&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    CComPtrT& operator=(CComPtrT other) noexcept
    {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ~CComPtrT() { Release(); }

    // Adopts a reference that the caller already holds (an out-parameter's), without AddRef.
    static CComPtrT Attach(TInterface* pointer)
    {
        CComPtrT result;
        result.m_pointer = pointer;
        return result;
    }

    void Release()
    {
        if (m_pointer)
            std::exchange(m_pointer, nullptr)->Release();
    }
    // The address to pass as an out-parameter; releases what was held.
    TInterface** operator&()
    {
        Release();
        return &m_pointer;
    }
    // For calls that take void** (QueryInterface, CoCreateInstance).
    void** OutVoid()
    {
        Release();
        return reinterpret_cast<void**>(&m_pointer);
    }

    TInterface* Get() const { return m_pointer; }
    TInterface* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    TInterface* m_pointer = nullptr;
};
