#include "platform/adsi/DirectoryError.h"

CDirectoryError::CDirectoryError(HRESULT result, const std::string& text)
    : std::runtime_error(text), m_result(result)
{
}
