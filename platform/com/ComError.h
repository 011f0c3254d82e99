#pragma once
// The COM error exception: a failed HRESULT with the system's text of the code and the error's
// description, as the system prints them with "%s - %s".
//
// The description travels as COM error information: the object that failed answers it through
// IComErrorSource (ThrowComError(hr, object)); failing code of the same library can instead leave
// it with SetComErrorDescription for the calling thread.

#include "platform/com/ComBase.h"
#include "platform/com/Variant.h"

#include <exception>
#include <string>

// {5C1E5C0E-7E0B-4C1A-9F6A-2A3B1D0E4F11}
inline constexpr IID IID_IComErrorSource = {
    0x5C1E5C0E, 0x7E0B, 0x4C1A, {0x9F, 0x6A, 0x2A, 0x3B, 0x1D, 0x0E, 0x4F, 0x11}};

// Answered by objects that describe their failures: the description of the calling thread's
// last failed call on the object.
struct IComErrorSource : IUnknown
{
    // *description receives a new BSTR (nullptr when there is no description); S_FALSE then.
    virtual HRESULT GetErrorDescription(BSTR* description) = 0;

protected:
    ~IComErrorSource() = default;
};

class CComError : public std::exception
{
public:
    CComError(HRESULT result, std::u16string description);

    HRESULT Error() const noexcept { return m_result; }
    // The system's text of the code without the trailing line end, or "Unknown error 0x%08X" when
    // the system has no text for it, in the system code page.
    const char* ErrorMessage() const noexcept { return m_message.c_str(); }
    // The description from the error information; empty when there is none.
    const std::u16string& Description() const noexcept { return m_description; }
    // The description in the system code page.
    const std::string& DescriptionA() const noexcept { return m_descriptionA; }

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    HRESULT m_result;
    std::string m_message;
    std::u16string m_description;
    std::string m_descriptionA;
};

// Leaves a description for the calling thread's next ThrowComError without a source object.
void SetComErrorDescription(std::u16string description);

// Throws CComError for the code, with the description that the source object gives (when it
// answers IComErrorSource), else the one left for this thread (which is consumed).
[[noreturn]] void ThrowComError(HRESULT result, IUnknown* source = nullptr);
// Throws when the code is a failure; a success passes.
inline void CheckComResult(HRESULT result, IUnknown* source = nullptr)
{
    if (FAILED(result))
        ThrowComError(result, source);
}
