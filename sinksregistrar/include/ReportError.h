#pragma once
// Shows an exception of the CVYRException family in a message box captioned "Error": its text,
// or where it has none, the source file and line it was raised at.

#include "common/VYRException.h"
#include "platform/win32/MessageBox.h"

#include <vector>

inline int ReportError(const CVYRException& exception, UINT style)
{
    std::vector<char> text(4096, '\0');
    if (exception.GetErrorMessage(text.data(), 4095) && text[0] != '\0')
        return MessageBoxA(nullptr, text.data(), "Error", style);
    const std::string unknown = FormatString("Unknown error occured\nFile: %s, Line: %d",
                                             exception.GetFileName().c_str(), exception.GetLine());
    return MessageBoxA(nullptr, unknown.c_str(), "Error", style);
}
