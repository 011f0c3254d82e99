#pragma once
// A header value as the raw content holds it, read as the MIME layer reads it: RFC 2047 words in
// their charsets, the blanks between two adjacent words dropped, every other byte as UTF-8.

#include <string>
#include <string_view>

// False when the value cannot be read without a guess: a byte outside a word that is not valid
// UTF-8. A word that does not decode in its charset stays as written.
bool DecodeRawHeaderValue(std::string_view raw, std::u16string& text);
