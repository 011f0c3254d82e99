#pragma once
// How the processor's log lines are written: skip lines and the nested steps' lines are
// indented with blanks, and an exception of the family shows its own message.

#include "common/VYRException.h"

#include <string>

#define VYR_SKIP "                      "
#define VYR_NESTED "                     "

// GetErrorMessage's buffer: 256 characters with a capacity of 255.
inline std::string ExceptionText(const CVYRException& exception)
{
    constexpr UINT capacity = 255;
    char text[capacity + 1] = {};
    exception.GetErrorMessage(text, capacity);
    return text;
}
