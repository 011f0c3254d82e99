#pragma once
// A message made fit for a next hop that did not offer 8BITMIME (RFC 6152): header fields with
// 8-bit octets become RFC 2047 encoded words, and parts with 8-bit content get a
// quoted-printable or base64 transfer encoding. What cannot be said in 7 bits (an address with
// 8-bit octets, 8-bit text outside any part) leaves the message as it was.
//
// It lives in the CDO library beside the rest of the MIME work, so that the SMTP service itself
// does not load GMime: the service reaches it through the library's export below, only when a
// next hop needs it.

#include <string>

class CMimeSevenBitForm
{
public:
    // True with content replaced by its 7-bit form; false, with content unchanged, when it cannot
    // be converted.
    static bool Make(std::string& content);
};

// The export, by this name: the answer of Make, or kSevenBitFormFailed when the conversion itself
// failed (out of memory), content unchanged then too. Both sides are built with the same compiler
// and C++ library, so the string is passed as it is.
inline constexpr const char* kSevenBitFormExport = "VyrMakeSevenBitForm";
enum ESevenBitForm : int
{
    kSevenBitFormMade = 0,
    kSevenBitFormNone = 1,
    kSevenBitFormFailed = 2,
};
using SevenBitFormFunction = int (*)(std::string& content);
