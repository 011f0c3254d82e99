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
// The RDNs of the name in a form in which equal RDNs are equal texts: types in lower case, values
// unescaped, trimmed, case-folded and escaped again in one way, the parts of a multi-valued RDN
// sorted. The first RDN is the entry's own, the rest name its parent.
std::vector<std::string> NormalizeRdns(std::string_view dn);
// The normal RDNs joined with ','.
std::string NormalizeDn(std::string_view dn);
// The two above for the names a thread normalises again and again (see CRecentResults): those
// of every search, not the bulk of a directory's entries.
std::vector<std::string> RecentNormalRdns(std::string_view dn);
std::string RecentNormalDn(std::string_view dn);
// True when the normal RDNs end with the suffix's: the name lies at or below the suffix's name.
bool IsRdnSuffix(const std::vector<std::string>& rdns, const std::vector<std::string>& suffix);

// The value of a filter assertion with every byte that has a meaning in a filter escaped.
std::string EscapeFilterValue(std::string_view value);

// UTF-8 and UTF-16 of directory texts, which are ASCII nearly always (names, filters and most
// values): those pass without a code-page conversion, which every column of every search paid.
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);
