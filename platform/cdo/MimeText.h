#pragma once
// Text conversions of the MIME layer: header words (RFC 2047), transfer encodings, charsets and
// line ends. Reading is lenient everywhere: broken input still gives text, never a failure.

#include <string>
#include <string_view>

class CMimeText
{
public:
    // Prepares GMime once per process; every other function here relies on it.
    static void EnsureLibrary();

    // A header value without its folding line breaks.
    static std::string Unfold(std::string_view raw);
    // RFC 2047 words decoded; 8-bit bytes read as UTF-8 or Latin-1. The result is UTF-8.
    static std::string DecodeHeaderText(std::string_view value);
    // UTF-8 text as a header value: unchanged when it is short ASCII without encoded-word
    // look-alikes, otherwise RFC 2047 words.
    static std::string EncodeHeaderText(std::string_view utf8);
    // An address header value (From) encoded: display names as RFC 2047 words, addresses kept.
    static std::string EncodeAddressText(std::string_view utf8);
    // "Name: value" with CR LF, folded at blanks so lines stay short (never beyond 998 octets).
    static std::string FormatHeader(std::string_view name, std::string_view value);

    static std::u16string Utf8ToUtf16(std::string_view utf8);
    static std::string Utf16ToUtf8(std::u16string_view text);
    // Every line end (CR LF, lone LF, lone CR) as CR LF.
    static std::u16string ToCrLf(std::u16string_view text);
    static std::string ToCrLf(std::string_view text);

    // The content of a body: base64, quoted-printable or uuencode undone (garbage skipped), any
    // other transfer encoding taken as it is.
    static std::string TransferDecode(std::string_view body, std::string_view encoding);
    // Bytes in a 7-bit-safe transfer encoding ("base64" or "quoted-printable"), CR LF lines.
    // Text for quoted-printable has CR LF line ends, which stay line breaks.
    static std::string TransferEncode(std::string_view bytes, std::string_view encoding);

    // Bytes of a charset as UTF-16. An unknown charset (or none) reads as UTF-8 when the bytes
    // are valid UTF-8, else as Windows-1252; undecodable bytes become U+FFFD.
    static std::u16string CharsetToUtf16(std::string_view bytes, std::string_view charset);
    // Whether iconv can convert from and to the charset.
    static bool IsKnownCharset(std::string_view charset);
    // UTF-16 text in the charset. False when a character does not fit; with numeric references,
    // such characters are written as "&#N;" instead and the conversion succeeds.
    static bool Utf16ToCharset(std::u16string_view text, std::string_view charset, bool numericReferences,
                               std::string& bytes);

    static std::string Lower(std::string_view text);
    static bool EqualsNoCase(std::string_view a, std::string_view b);
    static bool IsSevenBitLines(std::string_view bytes, size_t maxLine);
};
