/*
 * Supplies the exception base: the raising file's name shortened to its last element, the error
 * text copied into a caller's buffer, the throw helpers, and printf-style formatting measured
 * first and then written.
 */
#include "common/VYRException.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>

namespace
{
// Keeps the part of a compiler file name behind its last backslash, else its last slash;
// a separator at the very start keeps the name whole.
std::string ShortSourceName(const char* file)
{
    std::string name = file != nullptr ? file : "";
    std::size_t separator = name.rfind('\\');
    if (separator == std::string::npos)
        separator = name.rfind('/');
    // A backslash wins over a slash, so "a/b\c.cpp" gives "c.cpp", while "/x.cpp", whose only
    // separator is at the start, stays whole.
    if (separator == std::string::npos || separator == 0)
        return name;
    return name.substr(separator + 1);
}
} // namespace

CVYRException::CVYRException(const char* file, int line) : m_file(ShortSourceName(file)), m_line(line) {}

BOOL CVYRException::GetErrorMessage(char* buffer, UINT size, UINT* /*helpContext*/) const
{
    if (buffer == nullptr || size == 0)
        return TRUE;
    const std::string text = GetErrorText();
    // The size is clamped because lstrcpynA takes an int; it copies at most size minus one
    // characters and always ends with a zero.
    lstrcpynA(buffer, text.c_str(), static_cast<int>(std::min<UINT>(size, INT_MAX)));
    return TRUE;
}

std::string GetSystemErrorText(DWORD code)
{
    return FormatSystemMessage(code);
}

void ThrowTextException(const std::string& message, const char* file, int line)
{
    throw CVYRTextException(message, file, line);
}

void CommonErrorTraits::ThrowError(DWORD code, const std::string& message, const char* file, int line)
{
    throw CVYROLEException(code, message, file, line);
}

std::string FormatString(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // The measuring call walks a copy, since a va_list that has been walked cannot be used again;
    // the second call gets length plus one, so the zero lands in the string's own terminator slot,
    // and a length of zero or an error gives an empty string.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (length > 0)
    {
        result.resize(static_cast<std::size_t>(length));
        std::vsnprintf(result.data(), result.size() + 1, format, arguments);
    }
    va_end(arguments);
    return result;
}
