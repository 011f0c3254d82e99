#pragma once
// Text helpers of the directory layer: case folding, distinguished-name normal forms and the
// escapes of LDAP filters (RFC 4515) and distinguished names (RFC 4514). Texts are UTF-8.

#include "platform/win32/AsciiText.h"

#include <string>
#include <string_view>
#include <vector>

// Folds ASCII and Latin-1 letters to lower case, so "ÄRGER" and "ärger" compare equal as a
// case-ignoring directory match does for the texts mail directories hold.
std::string FoldCase(std::string_view utf8);

// The relative names of a distinguished name, split at unescaped ',' (escapes kept).
std::vector<std::string> SplitDn(std::string_view dn);
// A form of the name in which equal names are equal texts: types in lower case, values
// unescaped, trimmed and case-folded.
std::string NormalizeDn(std::string_view dn);
// True when dn lies at or below base (both normalised).
bool IsDnWithin(const std::string& normalizedDn, const std::string& normalizedBase);

// The value of a filter assertion with every byte that has a meaning in a filter escaped.
std::string EscapeFilterValue(std::string_view value);
