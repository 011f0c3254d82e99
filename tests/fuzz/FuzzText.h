#pragma once
// Fuzz input bytes as UTF-16 text: each pair of bytes one code unit (little-endian), so that
// every unit is reached, lone surrogates included; an odd last byte is dropped.

#include <cstdint>
#include <string>
#include <string_view>

inline std::u16string Utf16FromBytePairs(std::string_view bytes)
{
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text +=
            static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    return text;
}
