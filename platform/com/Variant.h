#pragma once
// BSTR and VARIANT as far as the system uses them: empty, 32-bit integer, string, boolean,
// dispatch and unknown. Strings are UTF-16 with a length prefix, as COM lays them out.

#include "platform/com/ComBase.h"

#include <string>
#include <string_view>

using BSTR = char16_t*;
using VARTYPE = unsigned short;
using VARIANT_BOOL = short;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
};

struct IDispatch;

struct VARIANT
{
    VARTYPE vt;
    union
    {
        LONG lVal;
        BSTR bstrVal;
        VARIANT_BOOL boolVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
    };
};

// A new BSTR holding the text, or null when memory runs out. A null BSTR reads as empty.
BSTR SysAllocString(std::u16string_view text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
std::u16string BstrToString(BSTR text);
// The text of a BSTR where it lies, for as long as the BSTR lives.
std::u16string_view BstrView(BSTR text);

void VariantInit(VARIANT* value);
// Frees what the variant holds (string, reference) and leaves it empty.
HRESULT VariantClear(VARIANT* value);
HRESULT VariantCopy(VARIANT* target, const VARIANT* source);
