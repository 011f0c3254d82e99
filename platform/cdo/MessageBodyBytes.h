#pragma once
// The message class's offer to lend a body as the bytes it holds and to take a new body back as
// ranges of those bytes with texts between them, so that a large body that is only searched
// and added to is never widened to UTF-16 nor built again as a whole. Only our own message class
// makes the offer; whoever gets no such interface, or S_FALSE from ViewBody, uses the TextBody
// and HTMLBody properties, which mean the same text.

#include "platform/com/ComBase.h"

#include <cstddef>

inline constexpr IID IID_IMessageBodyBytes = {
    0x6D41A2C7, 0x1E53, 0x4F0B, {0x8A, 0x96, 0x27, 0xC1, 0x5B, 0xE4, 0x03, 0xD9}};

// One piece of a body handed back: `length` bytes from `offset` of the lent bytes, or, when
// `text` is set, `length` UTF-16 code units of text of the caller's own.
struct CBodyPiece
{
    std::size_t offset = 0;
    std::size_t length = 0;
    const char16_t* text = nullptr;
};

struct IMessageBodyBytes : IUnknown
{
    // S_OK: the text (html false) or HTML body as UTF-8 with CR LF line ends, exactly the text
    // the property gives, lent until the body is replaced or the message goes. S_FALSE: the body
    // is missing or not held so (another charset, a transfer encoding, other line ends).
    virtual HRESULT ViewBody(BOOL html, const char** data, std::size_t* size) = 0;
    // Replaces the lent body with the pieces joined, as the property's put would with that text.
    // Ranges count units of what was lent: bytes of UTF-8, or characters of ISO-8859-1.
    virtual HRESULT PutBody(BOOL html, const CBodyPiece* pieces, std::size_t count) = 0;
    // S_OK: the body as ISO-8859-1 bytes, each the character of its number, with CR LF line
    // ends, exactly the text the property gives, lent as ViewBody lends. S_FALSE: the body is
    // missing or not held so.
    virtual HRESULT ViewLatin1Body(BOOL html, const char** data, std::size_t* size) = 0;
    // S_OK: the body that ViewBody lent is lent as `size` bytes of room instead, which the caller
    // fills with the body's new text (UTF-8) before it reads them; PutBody's ranges then count in
    // them; ViewBody lends the body no more. `added`: at most how many bytes the caller will add
    // to the message beside those ranges (its texts as UTF-8, the parts it will attach), so that
    // the room can be just large enough for the whole message; more costs a copy of it, not the
    // body. S_FALSE: the body is not lent so (not at all, decoded, or as ISO-8859-1).
    virtual HRESULT ReserveBody(BOOL html, std::size_t size, std::size_t added, char** data) = 0;

protected:
    ~IMessageBodyBytes() = default;
};
