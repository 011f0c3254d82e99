#pragma once
// The typed forms in which the rule model stores its values in a memory buffer, little-endian:
// a value is a u32 size and that many bytes; a string is the marker byte 1, a u32 length and
// the bytes without terminator.
//
// Every size and count read from an archive is checked against the bytes that remain, so a
// damaged file can neither make a reader allocate without bound nor write past a field.

#include "common/VYRMemoryBuffer.h"

#include <string>
#include <type_traits>

class CVYRMemoryArchive : public CVYRMemoryBuffer
{
public:
    // The least number of bytes that one stored string takes (marker and length).
    static constexpr DWORD kMinStringBytes = 5;

    ~CVYRMemoryArchive() override;

    // Stores the lowest byte of the value.
    CVYRMemoryArchive& WriteByte(int value);
    CVYRMemoryArchive& WriteDword(DWORD value);
    CVYRMemoryArchive& WriteInt64(LONGLONG value);

    // Reads a value into the field of fieldSize bytes. The size read tells how many of the
    // field's first bytes are replaced; the rest keep their value. A size above the field's
    // is skipped without touching the field; a size above what remains reads nothing.
    CVYRMemoryArchive& ReadValue(void* field, DWORD fieldSize);
    template <class T> CVYRMemoryArchive& ReadValue(T& field)
    {
        static_assert(std::is_trivially_copyable_v<T>, "values are plain fields");
        return ReadValue(&field, sizeof(T));
    }

    CVYRMemoryArchive& WriteString(const std::string& text);
    CVYRMemoryArchive& WriteString(const char* text);
    // Reads a string into text, cut at its first zero byte. Leaves text as it was when the
    // marker is missing or wrong, the length is not above 0, or fewer bytes remain than the
    // length says.
    CVYRMemoryArchive& ReadString(std::string& text);

    // Whether count items of at least minItemBytes each can still follow; a count read from
    // the archive that fails this test is damaged and must not be looped over.
    bool CanHold(ULONGLONG count, DWORD minItemBytes) const;

private:
    CVYRMemoryArchive& WriteValue(const void* bytes, DWORD size);
};
