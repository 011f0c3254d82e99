#pragma once
// A BSTR owned for the length of one call: freed when it goes, and freed before a call that
// fills it anew through its address.

#include "platform/com/Variant.h"

#include <new>
#include <string>
#include <string_view>

class CBstr
{
public:
    CBstr() = default;
    explicit CBstr(std::u16string_view text) : m_text(SysAllocString(text))
    {
        if (m_text == nullptr)
            throw std::bad_alloc();
    }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    ~CBstr() { SysFreeString(m_text); }

    BSTR* operator&()
    {
        SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    BSTR Get() const { return m_text; }
    void Reset()
    {
        SysFreeString(m_text);
        m_text = nullptr;
    }
    std::u16string Text() const { return BstrToString(m_text); }

private:
    BSTR m_text = nullptr;
};
