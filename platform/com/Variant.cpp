/*
 * Implements length-prefixed BSTR strings on malloc and the VARIANT lifetime on top of them.
 * VariantClear releases what a variant owns before resetting it. VariantCopy deep-copies strings
 * and adds a reference for interface pointers, so both variants then own what they hold.
 */
#include "platform/com/Variant.h"

#include "platform/com/Dispatch.h"

#include <cstdlib>
#include <cstring>

namespace
{
// A BSTR points just past its 32-bit byte length, and ends in a zero code unit.
DWORD* LengthPrefixOf(BSTR text)
{
    return reinterpret_cast<DWORD*>(text) - 1;
}
} // namespace

BSTR SysAllocString(std::u16string_view text)
{
    const size_t bytes = text.size() * sizeof(char16_t);
    // One block holds the DWORD prefix, the UTF-16 units and a zero terminator; the BSTR points
    // past the prefix, which SysFreeString steps back to.
    auto* block = static_cast<DWORD*>(std::malloc(sizeof(DWORD) + bytes + sizeof(char16_t)));
    if (block == nullptr)
        return nullptr;
    // The prefix counts bytes, not characters: u"ab" stores 4, and SysStringLen divides by two to
    // give 2.
    block[0] = static_cast<DWORD>(bytes);
    auto* result = reinterpret_cast<BSTR>(block + 1);
    if (!text.empty())
        std::memcpy(result, text.data(), bytes);
    result[text.size()] = u'\0';
    return result;
}

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        std::free(LengthPrefixOf(text));
}

UINT SysStringLen(BSTR text)
{
    return text == nullptr ? 0 : *LengthPrefixOf(text) / sizeof(char16_t);
}

std::u16string BstrToString(BSTR text)
{
    return std::u16string(BstrView(text));
}

std::u16string_view BstrView(BSTR text)
{
    return text == nullptr ? std::u16string_view() : std::u16string_view(text, SysStringLen(text));
}

void VariantInit(VARIANT* value)
{
    std::memset(value, 0, sizeof(*value));
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value)
{
    if (value == nullptr)
        return E_POINTER;
    switch (value->vt)
    {
    case VT_BSTR:
        SysFreeString(value->bstrVal);
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (value->punkVal != nullptr)
            value->punkVal->Release();
        break;
    default:
        break;
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source)
{
    if (target == nullptr || source == nullptr)
        return E_POINTER;
    // The copy is built before the target is cleared, so copying a variant onto itself works and a
    // failed string allocation leaves the target as it was.
    VARIANT copy = *source;
    if (source->vt == VT_BSTR)
    {
        copy.bstrVal = SysAllocString(BstrView(source->bstrVal));
        if (copy.bstrVal == nullptr && source->bstrVal != nullptr)
            return E_OUTOFMEMORY;
    }
    else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal != nullptr)
    {
        source->punkVal->AddRef();
    }
    // Frees the target's old string or reference only once the copy is complete; for an interface
    // copied onto itself, the AddRef above balances this Release.
    VariantClear(target);
    *target = copy;
    return S_OK;
}
