#pragma once
// Text conversions of the MIME layer: header words (RFC 2047), transfer encodings, charsets and
// line ends. Reading is lenient everywhere: broken input still gives text, never a failure.

#include "platform/cdo/MimeOutput.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // "Name: value" with CR LF, folded at blanks so lines stay short. A word longer than a line
    // may be is kept whole: a blank inserted into it would change the value.
    static std::string FormatHeader(std::string_view name, std::string_view value);
    // Whether the name can stand before a field's colon (printable ASCII, no colon).
    static bool IsFieldName(std::string_view name);
    // An identifier (Content-ID) in ASCII: bytes outside printable ASCII percent-encoded, as a
    // "cid:" URL naming it is read.
    static std::string AsciiIdentifier(std::string_view utf8);
    // Whether a Content-Type value has the "type/subtype" that RFC 2045 requires.
    static bool IsValidMediaType(std::string_view value);
    // A parameter of a Content-Type value read from its text (name=value or name="value"), for
    // values whose other parameters GMime's parser gives up on; empty when missing.
    static std::string ParameterText(std::string_view value, std::string_view name);
    // The Content-Type value with one charset parameter, charset, right after the media type; every
    // other spelling of a charset goes, every other parameter is kept as written.
    static std::string WithCharsetParameter(std::string_view value, std::string_view charset);

    static std::u16string Utf8ToUtf16(std::string_view utf8);
    static std::string Utf16ToUtf8(std::u16string_view text);
    // Every line end (CR LF, lone LF, lone CR) as CR LF.
    static std::u16string ToCrLf(std::u16string_view text);
    static std::string ToCrLf(std::string_view text);
    // Whether every line end of the text is CR LF already, so that ToCrLf would change nothing.
    static bool HasOnlyCrLf(std::u16string_view text);
    static bool HasOnlyCrLf(std::string_view text);

    // The content of a body: base64 or quoted-printable undone (garbage skipped), any other
    // transfer encoding taken as it is.
    static std::string TransferDecode(std::string_view body, std::string_view encoding);
    // Whether TransferDecode changes bytes of the encoding (base64, quoted-printable).
    static bool IsDecodedInTransfer(std::string_view encoding);
    // Whether the body is exactly what its transfer encoding allows, so that decoding loses
    // nothing; an encoding this layer does not decode (uuencode, x-anything) never is.
    static bool IsCleanTransferEncoding(std::string_view body, std::string_view encoding);
    // Bytes in a 7-bit-safe transfer encoding ("base64" or "quoted-printable"), CR LF lines.
    // Text for quoted-printable has CR LF line ends, which stay line breaks; no quoted-printable
    // line starts with "--", so the text cannot close or split an enclosing multipart.
    static std::string TransferEncode(std::string_view bytes, std::string_view encoding);
    // The texts joined, in quoted-printable exactly as TransferEncode writes them, without joining
    // them first: only a line that runs on from one text into the next is joined on its own.
    static void EncodeQuotedPrintableTexts(const std::vector<std::string_view>& texts, CMimeOutput& out);
    // Quoted-printable whose every "=" starts two hex digits or a soft line break ("=" CR LF), with
    // CR LF line ends and no blank before a line end (nothing a decoder may read two ways),
    // decoded; with the position in the text and in the body of every line that starts after a
    // line end of the body, the first line included. False for any other body.
    static bool DecodePlainQuotedPrintable(std::string_view body, std::string& decoded,
                                           std::vector<std::pair<size_t, size_t>>& lineStarts);
    // Whether a line of the text starts with "--" and one of the boundaries.
    static bool HasDelimiterLine(std::string_view text, const std::vector<std::string>& boundaries);

    // Bytes of a charset as UTF-16. An unknown charset (or none) reads as UTF-8 when the bytes
    // are valid UTF-8, else as Windows-1252; undecodable bytes become U+FFFD.
    static std::u16string CharsetToUtf16(std::string_view bytes, std::string_view charset);
    // Whether iconv can convert from and to the charset.
    static bool IsKnownCharset(std::string_view charset);
    // Whether every byte of the charset is the character of its number (ISO-8859-1 by any of its
    // names), so that its text is its bytes widened, one code unit each.
    static bool IsLatin1(std::string_view charset);
    // Whether text in the charset keeps ASCII bytes as they are (not so UTF-16 and UTF-32), so
    // that its line ends are CR LF bytes.
    static bool IsAsciiCompatible(std::string_view charset);
    // Whether the charset leaves the reading of 8-bit bytes to a guess: none, US-ASCII, or one
    // that iconv lacks. The bytes are then read as UTF-8 when they are valid UTF-8, else as
    // Windows-1252.
    static bool GuessesCharset(std::string_view charset);
    // Whether CharsetToUtf16 reads the bytes without putting U+FFFD for any of them, and, where it
    // guesses, gives plausible text (not a double-byte charset read as Windows-1252).
    static bool DecodesCleanly(std::string_view bytes, std::string_view charset);
    // UTF-16 text in the charset. False when a character does not fit; with numeric references,
    // such characters are written as "&#N;" instead and the conversion succeeds.
    static bool Utf16ToCharset(std::u16string_view text, std::string_view charset, bool numericReferences,
                               std::string& bytes);

    static std::string Lower(std::string_view text);
    static bool EqualsNoCase(std::string_view a, std::string_view b);
    static bool IsSevenBitLines(std::string_view bytes, size_t maxLine);
    // Whether the bytes can go as 8bit (RFC 2045): CR LF lines of at most maxLine octets without
    // their line end, no NUL and no CR or LF outside a line end.
    static bool IsEightBitLines(std::string_view bytes, size_t maxLine);
    // Whether a line, without its line end, holds no CR and no NUL.
    static bool IsEightBitLine(std::string_view line);
    // Whether a line, without its line end, holds no CR, no NUL and no 8-bit byte.
    static bool IsPlainSevenBitLine(std::string_view line);
};
