#pragma once
// IDispatch as far as the system needs it: a dual interface whose automation side has no
// operations of its own here, so only the identity is declared.

#include "platform/com/ComBase.h"

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IDispatch : IUnknown
{
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;

protected:
    ~IDispatch() = default;
};
