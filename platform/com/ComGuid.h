#pragma once
// GUIDs as text: the braced form "{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}" in which the registry
// names classes, interfaces and applications.

#include "platform/com/ComBase.h"

#include <string>
#include <string_view>

// Parses the braced form (hexadecimal digits of either case). False, with guid untouched, for
// any other text.
bool GuidFromString(std::string_view text, GUID& guid);
bool GuidFromString(std::u16string_view text, GUID& guid);

// The braced form with upper-case digits, as COM writes it.
std::string GuidToString(const GUID& guid);
std::u16string GuidToWideString(const GUID& guid);
