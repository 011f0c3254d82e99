#pragma once
// Searches in wide message bodies that compare the ASCII letters without regard to case and
// every other code unit exactly, with no locale. Positions count UTF-16 code units; -1 is
// "not found".

#include <string>
#include <string_view>

class CBodyPieces;

// The position text a sender types where the disclaimer is to go.
inline constexpr char16_t kDisclaimerMarker[] = u"@@DISCLAIMER@@";

// Whether the code units of `text` from `position` equal `pattern` (ASCII letters folded).
bool EqualsAtIgnoringAsciiCase(std::u16string_view text, std::size_t position, std::u16string_view pattern);
// The first position at or after `from` where the pattern stands; -1 when none.
int FindIgnoringAsciiCase(std::u16string_view text, std::u16string_view pattern, std::size_t from = 0);

// The first "@@DISCLAIMER@@".
int FindDisclaimerMarker(std::u16string_view text);
// The ">" that closes the first body start tag ("<bod" is all that is compared).
int FindBodyTagEnd(std::u16string_view text);
// The "<" of the first body end tag ("</bo" with room for "</body>").
int FindBodyEndTag(std::u16string_view text);

// The same search in UTF-8 bytes: positions count bytes; npos when none.
std::size_t FindIgnoringAsciiCase(std::string_view text, std::string_view pattern, std::size_t from = 0);

// The same in a body being placed into; npos for none.
std::size_t FindBodyTagEnd(const CBodyPieces& body);
