#pragma once
// Reads a template or dynamic text file whole, in whichever encoding an editor left it: ANSI of
// the system code page, UTF-16 little-endian with or without mark, or UTF-8 with mark.

#include <cstddef>
#include <string>

class CTextFile
{
public:
    CTextFile() = default;

    // Sets the flags from the first bytes; true when the text is UTF-16.
    bool DetectEncoding(const unsigned char* bytes, std::size_t length);
    // Reads the file into text; throws CVYROLEException with the system error on failure.
    void ReadTextFile(const std::string& path, std::u16string& text);

    bool HasUtf16Mark() const { return m_utf16Mark; }
    bool IsUtf16() const { return m_utf16; }
    bool HasUtf8Mark() const { return m_utf8Mark; }

private:
    bool m_utf16Mark = false;
    bool m_utf16 = false;
    bool m_utf8Mark = false;
};
