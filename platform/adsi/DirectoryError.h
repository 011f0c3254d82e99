#pragma once
// A failure inside the directory layer: the result code that the calling interface returns and a
// text for the administrator (never holding a secret).

#include "platform/win32/WinTypes.h"

#include <stdexcept>
#include <string>

class CDirectoryError : public std::runtime_error
{
public:
    CDirectoryError(HRESULT result, const std::string& text);

    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};
