/*
 * A COM enumerator over its own variants. Next hands out copies from a cursor that only moves
 * forward. Lifetime follows an atomic reference count that starts at one, and the last Release
 * deletes the object and clears every variant.
 */
#include "platform/adsi/VariantEnumerator.h"

CVariantEnumerator::CVariantEnumerator(std::vector<VARIANT> elements) : m_elements(std::move(elements)) {}

CVariantEnumerator::~CVariantEnumerator()
{
    for (VARIANT& element : m_elements)
        VariantClear(&element);
}

CVariantEnumerator* CVariantEnumerator::Create(std::vector<VARIANT> elements)
{
    return new CVariantEnumerator(std::move(elements));
}

HRESULT CVariantEnumerator::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // Both interfaces are served by the same pointer, since IEnumVARIANT derives from IUnknown.
    if (iid == IID_IUnknown || iid == IID_IEnumVARIANT)
    {
        *object = static_cast<IEnumVARIANT*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CVariantEnumerator::AddRef()
{
    return ++m_references;
}

ULONG CVariantEnumerator::Release()
{
    // The value the decrement returns is used rather than read again, so only one of two
    // concurrent Releases can see zero.
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CVariantEnumerator::Next(ULONG count, VARIANT* elements, ULONG* fetched)
{
    if (!elements && count > 0)
        return E_POINTER;
    ULONG done = 0;
    // Example: with 3 elements, the cursor at 2 and count 2, one variant is copied, done is 1, and
    // the result is S_FALSE.
    for (; done < count && m_position < m_elements.size(); ++done, ++m_position)
    {
        VariantInit(&elements[done]);
        const HRESULT copied = VariantCopy(&elements[done], &m_elements[m_position]);
        // A failed copy returns at once without setting fetched or moving past that element;
        // variants already copied stay with the caller.
        if (FAILED(copied))
            return copied;
    }
    if (fetched)
        *fetched = done;
    return done == count ? S_OK : S_FALSE;
}
