#include "common/VYRMemoryArchive.h"

#include <array>
#include <cstring>

namespace
{
constexpr BYTE kStringMarker = 1;

std::array<BYTE, 4> LittleEndian32(DWORD value)
{
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

std::array<BYTE, 8> LittleEndian64(ULONGLONG value)
{
    std::array<BYTE, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
    return bytes;
}

// A u32 read from the buffer; 0 when the four bytes are not there.
DWORD ReadLittleEndian32(CVYRMemoryBuffer& buffer)
{
    std::array<BYTE, 4> bytes{};
    if (!buffer.Read(bytes.data(), static_cast<DWORD>(bytes.size())))
        return 0;
    return DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
}

// Sizes are stored unsigned but taken as signed, so a size with the top bit set is no size.
bool IsPositive(DWORD size)
{
    return static_cast<LONG>(size) > 0;
}
} // namespace

CVYRMemoryArchive::~CVYRMemoryArchive() = default;

CVYRMemoryArchive& CVYRMemoryArchive::WriteValue(const void* bytes, DWORD size)
{
    const auto prefix = LittleEndian32(size);
    Write(prefix.data(), static_cast<DWORD>(prefix.size()));
    Write(bytes, size);
    return *this;
}

CVYRMemoryArchive& CVYRMemoryArchive::WriteByte(int value)
{
    const BYTE byte = static_cast<BYTE>(value);
    return WriteValue(&byte, 1);
}

CVYRMemoryArchive& CVYRMemoryArchive::WriteDword(DWORD value)
{
    const auto bytes = LittleEndian32(value);
    return WriteValue(bytes.data(), static_cast<DWORD>(bytes.size()));
}

CVYRMemoryArchive& CVYRMemoryArchive::WriteInt64(LONGLONG value)
{
    const auto bytes = LittleEndian64(static_cast<ULONGLONG>(value));
    return WriteValue(bytes.data(), static_cast<DWORD>(bytes.size()));
}

// The fields are little-endian in memory as in the file, so the stored bytes go in unchanged.
CVYRMemoryArchive& CVYRMemoryArchive::ReadValue(void* field, DWORD fieldSize)
{
    const DWORD size = ReadLittleEndian32(*this);
    if (!IsPositive(size))
        return *this;
    if (size > fieldSize)
    {
        // Too large for the field: pass over the value so the next one is read from its start.
        Skip(size);
        return *this;
    }
    Read(field, size);
    return *this;
}

CVYRMemoryArchive& CVYRMemoryArchive::WriteString(const std::string& text)
{
    const auto length = LittleEndian32(static_cast<DWORD>(text.size()));
    Write(&kStringMarker, 1);
    Write(length.data(), static_cast<DWORD>(length.size()));
    Write(text.data(), static_cast<DWORD>(text.size()));
    return *this;
}

CVYRMemoryArchive& CVYRMemoryArchive::WriteString(const char* text)
{
    return WriteString(text != nullptr ? std::string(text) : std::string());
}

CVYRMemoryArchive& CVYRMemoryArchive::ReadString(std::string& text)
{
    BYTE marker = 0;
    if (!Read(&marker, 1) || marker != kStringMarker)
        return *this;
    const DWORD length = ReadLittleEndian32(*this);
    if (IsPositive(length) && length > GetRemaining())
        NoteShortRead();
    if (!IsPositive(length) || length > GetRemaining())
        return *this;
    std::string value(reinterpret_cast<const char*>(GetData()) + GetPosition(), length);
    Skip(length);
    value.resize(std::strlen(value.c_str()));
    text = std::move(value);
    return *this;
}

bool CVYRMemoryArchive::CanHold(ULONGLONG count, DWORD minItemBytes) const
{
    if (minItemBytes == 0)
        return true;
    if (count <= GetRemaining() / minItemBytes)
        return true;
    NoteShortRead();
    return false;
}
