/*
 * Builds directory errors and reports them. Every failure becomes the thread's last ADSI error,
 * and only one that is neither already reported nor a missing object is also written to standard
 * error.
 */
#include "platform/adsi/DirectoryError.h"

#include "platform/adsi/Adsi.h"
#include "platform/win32/CodePage.h"

#include <cstdio>

CDirectoryError::CDirectoryError(HRESULT result, const std::string& text, bool known)
    : std::runtime_error(text), m_result(result), m_known(known)
{
}

void ReportDirectoryFailure(const std::string& action, const CDirectoryError& error)
{
    const std::u16string text = MultiByteToWide(error.what(), CP_UTF8);
    ADsSetLastError(static_cast<DWORD>(error.Result()), text.c_str(), u"LDAP");
    if (error.IsKnown() || error.Result() == HRESULT_FROM_WIN32(ERROR_DS_NO_SUCH_OBJECT))
        return;
    std::fprintf(stderr, "VYRPlatform directory: %s failed: %s\n", action.c_str(), error.what());
}
