/*
 * Builds the CComError exception from a failed HRESULT: the system's text for the code, plus a
 * description of the failure. ThrowComError first asks the source object through IComErrorSource.
 * When that yields nothing, it falls back to the description this thread left with
 * SetComErrorDescription. The thread's pending description is cleared on every throw, so it can
 * never attach to a later, unrelated error. The constructor converts the description to the system
 * code page once, so DescriptionA needs no conversion.
 */
#include "platform/com/ComError.h"

#include "platform/com/Variant.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <cstdio>
#include <utility>

namespace
{
// One pending description per thread; ThrowComError consumes it.
thread_local std::u16string t_pendingDescription;

std::string SystemText(HRESULT result)
{
    std::string text = FormatSystemMessage(static_cast<DWORD>(result));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
    {
        char buffer[32];
        // 16 characters of prefix plus 8 hex digits and the terminator fit in 32, e.g. 0x80004005
        // gives "Unknown error 0x80004005".
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%08X", static_cast<unsigned>(result));
        text = buffer;
    }
    return text;
}

// The description the failed object keeps for this thread, when it answers for its failures.
bool DescriptionFromSource(IUnknown* source, std::u16string& description)
{
    if (source == nullptr)
        return false;
    IComErrorSource* errors = nullptr;
    if (FAILED(source->QueryInterface(IID_IComErrorSource, reinterpret_cast<void**>(&errors))) ||
        errors == nullptr)
        return false;
    BSTR text = nullptr;
    const HRESULT result = errors->GetErrorDescription(&text);
    errors->Release();
    // S_FALSE means no description, but any string returned with it is still freed here.
    if (result != S_OK || text == nullptr)
    {
        SysFreeString(text);
        return false;
    }
    description = BstrToString(text);
    SysFreeString(text);
    return true;
}
} // namespace

CComError::CComError(HRESULT result, std::u16string description)
    : m_result(result), m_message(SystemText(result)), m_description(std::move(description)),
      m_descriptionA(WideToMultiByte(m_description, CP_ACP))
{
}

void SetComErrorDescription(std::u16string description)
{
    t_pendingDescription = std::move(description);
}

void ThrowComError(HRESULT result, IUnknown* source)
{
    std::u16string description;
    if (!DescriptionFromSource(source, description))
        description = t_pendingDescription;
    // Cleared even when the source answered, so an unused description does not outlive this throw.
    t_pendingDescription.clear();
    throw CComError(result, std::move(description));
}
