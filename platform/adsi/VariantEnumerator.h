#pragma once
// An enumerator over a fixed list of variants.

#include "platform/adsi/Adsi.h"

#include <atomic>
#include <vector>

class CVariantEnumerator final : public IEnumVARIANT
{
public:
    // Takes over the variants (and the references they hold); a new enumerator with one reference.
    static CVariantEnumerator* Create(std::vector<VARIANT> elements);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Next(ULONG count, VARIANT* elements, ULONG* fetched) override;

private:
    explicit CVariantEnumerator(std::vector<VARIANT> elements);
    ~CVariantEnumerator();

    std::atomic<ULONG> m_references{1};
    std::vector<VARIANT> m_elements;
    size_t m_position = 0;
};
