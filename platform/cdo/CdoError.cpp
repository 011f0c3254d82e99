/*
 * Keeps one description per thread, so GetErrorDescription on any object reports the calling
 * thread's own last failure. With no description, Describe returns S_FALSE and a null string.
 */
#include "platform/cdo/CdoError.h"

namespace
{
thread_local std::u16string t_description;
}

HRESULT CCdoError::Fail(HRESULT result, std::u16string description)
{
    t_description = std::move(description);
    return result;
}

void CCdoError::Clear()
{
    t_description.clear();
}

HRESULT CCdoError::Describe(BSTR* description)
{
    if (description == nullptr)
        return E_POINTER;
    *description = t_description.empty() ? nullptr : SysAllocString(t_description);
    return *description == nullptr ? S_FALSE : S_OK;
}
