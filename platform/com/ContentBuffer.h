#pragma once
// The content behind a stream or a message, lent and handed over whole instead of copied in
// chunks: a message is as large as its attachments, and every copy of it counts against the
// memory of a service that handles many at once. Both calls are offers; whoever cannot use them
// reads and writes through the ordinary interface.
//
// The handed-over buffer is a std::string: every library of the system is built with the same
// compiler and standard library, as for every interface that crosses a library boundary.

#include "platform/com/ComBase.h"

#include <cstddef>
#include <string>

inline constexpr IID IID_IContentBuffer = {
    0x3B9E6F41, 0x7C2D, 0x4A58, {0x91, 0x0E, 0x5D, 0x62, 0xA4, 0x17, 0xC8, 0x3F}};

struct IContentBuffer : IUnknown
{
    // The whole content as it is now: its bytes stay valid and unchanged for as long as the
    // caller holds the keeper (one reference, the caller's to release), whatever is written to
    // the content meanwhile.
    virtual HRESULT ViewContent(const char** data, std::size_t* size, IUnknown** keeper) = 0;
    // Replaces the whole content with the buffer's bytes, taking the buffer over (it is left
    // empty). The content's size becomes the buffer's; nothing is committed.
    virtual HRESULT TakeContent(std::string* content) = 0;

protected:
    ~IContentBuffer() = default;
};
