#pragma once
// The description of the calling thread's last failed call on an object of this library, which
// the objects hand out through IComErrorSource.

#include "platform/com/ComBase.h"
#include "platform/com/Variant.h"

#include <string>

class CCdoError
{
public:
    // Leaves the description and returns the code, for "return CCdoError::Fail(...)".
    static HRESULT Fail(HRESULT result, std::u16string description);
    static void Clear();
    // IComErrorSource::GetErrorDescription.
    static HRESULT Describe(BSTR* description);

    // Runs a call, turning exceptions into failure codes with a description.
    template <class TCall> static HRESULT Guard(TCall&& call)
    {
        try
        {
            Clear();
            return call();
        }
        catch (const std::bad_alloc&)
        {
            return Fail(E_OUTOFMEMORY, u"Not enough memory.");
        }
        catch (...)
        {
            return Fail(E_FAIL, u"Unexpected failure in the message layer.");
        }
    }
};
