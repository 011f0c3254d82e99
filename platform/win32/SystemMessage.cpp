#include "platform/win32/SystemMessage.h"

#include <cerrno>

// The last error belongs to the calling thread. Platform functions set it with SetLastError
// (from errno via Win32ErrorFromErrno when a POSIX call fails); GetLastError returns what was
// set last on this thread and never reads errno itself, because errno is overwritten by any
// later library call and would no longer describe the failed operation.

namespace
{
thread_local DWORD t_lastError = ERROR_SUCCESS;
thread_local LANGID t_uiLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
} // namespace

LANGID GetThreadUILanguage()
{
    return t_uiLanguage;
}

LANGID SetThreadUILanguage(LANGID language)
{
    // Neutral asks for the language the thread starts with.
    t_uiLanguage = language == LANG_NEUTRAL ? MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT) : language;
    return t_uiLanguage;
}

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD code)
{
    t_lastError = code;
}

DWORD Win32ErrorFromErrno(int error)
{
    switch (error)
    {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC:
        return ERROR_BAD_FORMAT;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case EIO:
        return ERROR_IO_DEVICE;
    default:
        return ERROR_GEN_FAILURE;
    }
}
