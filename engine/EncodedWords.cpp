/*
 * Decodes a raw header value into UTF-16. DecodeRawHeaderValue walks the bytes and hands each "=?"
 * to DecodeWord. Everything else collects in a UTF-8 run, which is converted whenever a word or
 * the end is reached. DecodeWord splits the word into charset, encoding letter and text, decodes Q
 * through DecodeQ or B through DecodeBase64, and converts the bytes from the charset.
 */
#include "engine/EncodedWords.h"

#include "platform/win32/AsciiText.h"
#include "platform/win32/Base64Text.h"
#include "platform/win32/CodePageConverter.h"

#include <optional>

namespace
{
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = ToLowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// An "=" not followed by two hex digits fails the whole word: "a_b" gives "a b", while "=4" at the
// end fails.
std::optional<std::string> DecodeQ(std::string_view encoded)
{
    std::string bytes;
    for (std::size_t pos = 0; pos < encoded.size(); ++pos)
    {
        if (encoded[pos] == '_')
            bytes += ' ';
        else if (encoded[pos] != '=')
            bytes += encoded[pos];
        else if (pos + 2 < encoded.size() && HexValue(encoded[pos + 1]) >= 0 &&
                 HexValue(encoded[pos + 2]) >= 0)
        {
            bytes += static_cast<char>(HexValue(encoded[pos + 1]) * 16 + HexValue(encoded[pos + 2]));
            pos += 2;
        }
        else
            return std::nullopt;
    }
    return bytes;
}

// The word "=?charset?B|Q?text?=" that starts at `start`; `end` gets the position after it.
bool DecodeWord(std::string_view raw, std::size_t start, std::size_t& end, std::u16string& text)
{
    const std::size_t charsetEnd = raw.find('?', start + 2);
    // The encoding letter must sit between two "?"s right after the charset: in "=?UTF-8?Q?a_b?="
    // the letter is Q and the text is "a_b".
    if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= raw.size() || raw[charsetEnd + 2] != '?')
        return false;
    const std::size_t textStart = charsetEnd + 3;
    const std::size_t close = raw.find("?=", textStart);
    if (close == std::string_view::npos)
        return false;
    const std::string_view encoded = raw.substr(textStart, close - textStart);
    // Text with a blank or tab is refused, and its bytes then stay plain.
    if (encoded.find_first_of(" \t") != std::string_view::npos)
        return false;
    // RFC 2231 lets a language follow the charset after "*".
    const std::string_view label = raw.substr(start + 2, charsetEnd - start - 2);
    const std::string charset(label.substr(0, label.find('*')));
    const char encoding = ToLowerAscii(raw[charsetEnd + 1]);
    const std::optional<std::string> bytes =
        encoding == 'q' ? DecodeQ(encoded) : (encoding == 'b' ? DecodeBase64(encoded) : std::nullopt);
    if (!bytes || !ConvertCharsetToWide(*bytes, charset, text))
        return false;
    end = close + 2;
    return true;
}

bool IsBlankOnly(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}
} // namespace

bool DecodeRawHeaderValue(std::string_view raw, std::u16string& text)
{
    text.clear();
    std::string plain;
    bool afterWord = false;
    auto flushPlain = [&]()
    {
        std::u16string wide;
        if (!ConvertCharsetToWide(plain, "UTF-8", wide))
            return false;
        text += wide;
        plain.clear();
        return true;
    };
    for (std::size_t pos = 0; pos < raw.size();)
    {
        std::u16string word;
        std::size_t end = 0;
        if (raw.compare(pos, 2, "=?") == 0 && DecodeWord(raw, pos, end, word))
        {
            // Blanks between two decoded words are dropped: "=?UTF-8?Q?a?= =?UTF-8?Q?b?=" gives
            // "ab", while " x " between them stays.
            if (afterWord && IsBlankOnly(plain))
                plain.clear();
            if (!flushPlain())
                return false;
            text += word;
            afterWord = true;
            pos = end;
            continue;
        }
        // A word stays adjacent only while every byte since it is a blank.
        afterWord = afterWord && IsBlankOnly(std::string_view(&raw[pos], 1));
        plain += raw[pos++];
    }
    return flushPlain();
}
