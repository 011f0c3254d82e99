#include "platform/win32/SystemMessage.h"

#include <cerrno>
#include <string_view>
#include <unordered_map>

// The last error belongs to the calling thread. Platform functions set it with SetLastError
// (from errno via Win32ErrorFromErrno when a POSIX call fails); GetLastError returns what was
// set last on this thread and never reads errno itself, because errno is overwritten by any
// later library call and would no longer describe the failed operation.

namespace
{
thread_local DWORD t_lastError = ERROR_SUCCESS;

constexpr DWORD kWin32Facility = 0x80070000u;

// Codes used only for errno values without a closer Win32 counterpart.
constexpr DWORD kErrorInvalidFunction = 1;
constexpr DWORD kErrorGenFailure = 31;
constexpr DWORD kErrorIoDevice = 1117;

// English system texts as Windows gives them (inserts left as they are).
const std::unordered_map<DWORD, std::string_view>& Win32Texts()
{
    static const std::unordered_map<DWORD, std::string_view> texts = {
        {0, "The operation completed successfully."},
        {kErrorInvalidFunction, "Incorrect function."},
        {kErrorGenFailure, "A device attached to the system is not functioning."},
        {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
        {kErrorIoDevice, "The request could not be performed because of an I/O device error."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_INVALID_HANDLE, "The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
        {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
        {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
        {ERROR_READ_FAULT, "The system cannot read from the specified device."},
        {ERROR_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process."},
        {ERROR_HANDLE_EOF, "Reached the end of the file."},
        {ERROR_FILE_EXISTS, "The file exists."},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
        {ERROR_DISK_FULL, "There is not enough space on the disk."},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
        {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
        {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
        {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
        {ERROR_MORE_DATA, "More data is available."},
        {ERROR_NO_MORE_ITEMS, "No more data is available."},
        {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
        // Registry and version-record codes, defined beside the pieces that raise them.
        {1009, "The configuration registry database is corrupt."},
        {1013, "The configuration registry key could not be written."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {1813, "The specified resource type cannot be found in the image file."},
        // Directory codes.
        {1326, "The user name or password is incorrect."},
        {1460, "This operation returned because the timeout period expired."},
        {8240, "There is no such object on the server."},
        {8250, "The server is not operational."},
        {8254, "The search filter cannot be recognized."},
        {8341, "A directory service error has occurred."},
    };
    return texts;
}

// HRESULTs of other facilities than Win32 that the system raises or receives.
const std::unordered_map<DWORD, std::string_view>& HresultTexts()
{
    static const std::unordered_map<DWORD, std::string_view> texts = {
        {0x80004001u, "Not implemented"},
        {0x80004002u, "No such interface supported"},
        {0x80004003u, "Invalid pointer"},
        {0x80004005u, "Unspecified error"},
        {0x8000FFFFu, "Catastrophic failure"},
        {0x80040110u, "Class does not support aggregation (or class object is remote)"},
        {0x80040111u, "ClassFactory cannot supply requested class"},
        {0x80040154u, "Class not registered"},
        {0x800401F3u, "Invalid class string"},
        {0x80005000u, "An invalid directory pathname was passed"},
        {0x80005008u, "The directory datatype cannot be converted to/from a native DS datatype"},
        {0x8000500Du, "The directory property cannot be found in the cache."},
        {0x80005014u, "The search filter is invalid"},
        {0x80005015u, "The directory column has not been set"},
        {0x80030009u, "Invalid pointer error."},
        {0x8003001Du, "A disk error occurred during a write operation."},
    };
    return texts;
}

std::string WithLineBreak(std::string_view text)
{
    return std::string(text) + "\r\n";
}
} // namespace

std::string FormatSystemMessage(DWORD code)
{
    const auto& win32 = Win32Texts();
    const auto& hresults = HresultTexts();
    if (auto found = hresults.find(code); found != hresults.end())
        return WithLineBreak(found->second);
    // A Win32 code wrapped as an HRESULT has the text of the code itself.
    const DWORD win32Code = (code & 0xFFFF0000u) == kWin32Facility ? (code & 0xFFFFu) : code;
    if (auto found = win32.find(win32Code); found != win32.end())
        return WithLineBreak(found->second);
    return {};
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
        return kErrorIoDevice;
    default:
        return kErrorGenFailure;
    }
}
