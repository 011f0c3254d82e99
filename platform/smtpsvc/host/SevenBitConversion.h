#pragma once
// A message made fit for a next hop that did not offer 8BITMIME (RFC 6152): header fields with
// 8-bit octets become RFC 2047 encoded words, and parts with 8-bit content get a
// quoted-printable or base64 transfer encoding. What cannot be said in 7 bits (an address with
// 8-bit octets, 8-bit text outside any part) leaves the message as it was.

#include <string>

class CSevenBitConversion
{
public:
    // True with content replaced by its 7-bit form; false, with content unchanged, when it cannot
    // be converted. The conversion is the CDO library's: when that library cannot be loaded or the
    // conversion fails, a std::runtime_error, content unchanged, so that the sender keeps the
    // message and tries again.
    static bool Convert(std::string& content);
};
