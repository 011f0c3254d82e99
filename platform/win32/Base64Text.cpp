/*
 * Decodes Base64 by shifting each 6-bit digit into a bit buffer and emitting a byte whenever eight
 * bits are ready.
 */
#include "platform/win32/Base64Text.h"

namespace
{
int Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    return c == '/' ? 63 : -1;
}
} // namespace

std::optional<std::string> DecodeBase64(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size() / 4 * 3 + 3);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text)
    {
        if (c == '=')
            break;
        if (c == ' ')
            continue;
        const int digit = Base64Digit(c);
        if (digit < 0)
            return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(digit);
        bits += 6;
        // For example, two digits make 12 bits: one byte comes out, and the last 4 bits are
        // dropped when the text ends.
        if (bits >= 8)
        {
            bits -= 8;
            decoded += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return decoded;
}
