#pragma once
// Creating this library's COM objects from inside it: the object with one reference held by the
// returned pointer, so the caller can set it up before handing an interface out.

#include "platform/com/ComObject.h"
#include "platform/com/ComPtrT.h"

template <class T> CComPtrT<CComObjectT<T>> NewCdoObject()
{
    return CComPtrT<CComObjectT<T>>::Attach(
        []
        {
            auto* object = new CComObjectT<T>();
            object->AddRef();
            return object;
        }());
}

// Hands an interface of the object out with an added reference.
template <class TInterface, class T> HRESULT HandOut(const CComPtrT<CComObjectT<T>>& object, TInterface** out)
{
    *out = static_cast<TInterface*>(object.Get());
    (*out)->AddRef();
    return S_OK;
}
