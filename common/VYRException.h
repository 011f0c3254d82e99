#pragma once
// The exception family of every deliverable: where an error was raised, and what went wrong,
// either as a message or as an error code whose system text is looked up.

#include "platform/win32/WinTypes.h"

#include <cstddef>
#include <string>

class CVYRException
{
public:
    CVYRException(const char* file, int line);
    CVYRException(const CVYRException&) = default;
    CVYRException& operator=(const CVYRException&) = default;
    virtual ~CVYRException() = default;

    virtual std::string GetErrorText() const = 0;
    // Copies the text into the buffer as lstrcpynA would; a size of 0 writes nothing.
    virtual BOOL GetErrorMessage(char* buffer, UINT size, UINT* helpContext = nullptr) const;

    const std::string& GetFileName() const { return m_file; }
    int GetLine() const { return m_line; }

private:
    std::string m_file;
    int m_line;
};

template <class Base> class CTextExceptionT : public Base
{
public:
    CTextExceptionT(std::string message, const char* file, int line)
        : Base(file, line), m_message(std::move(message))
    {
    }

    std::string GetErrorText() const override { return m_message; }
    const std::string& GetMessage() const { return m_message; }

private:
    std::string m_message;
};

// The system's text for an error code (HRESULT or Win32 code), line break included; empty when
// the system has no text for it.
std::string GetSystemErrorText(DWORD code);

template <class Base> class COLEExceptionT : public Base
{
public:
    COLEExceptionT(DWORD code, std::string message, const char* file, int line)
        : Base(file, line), m_code(code), m_message(std::move(message))
    {
    }

    std::string GetErrorText() const override
    {
        std::string text = GetSystemErrorText(m_code);
        if (!m_message.empty())
            text += "\n" + m_message;
        return text;
    }
    DWORD GetErrorCode() const { return m_code; }
    const std::string& GetMessage() const { return m_message; }

private:
    DWORD m_code;
    std::string m_message;
};

using CVYRTextException = CTextExceptionT<CVYRException>;
using CVYROLEException = COLEExceptionT<CVYRException>;

[[noreturn]] void ThrowTextException(const std::string& message, const char* file, int line);

struct CommonErrorTraits
{
    [[noreturn]] static void ThrowError(DWORD code, const std::string& message, const char* file, int line);
};

// printf-style formatting into a new string.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
