#include "common/TextFile.h"

#include "common/VYRException.h"
#include "common/VYRFileRead.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr const char* kSourceName = "TextFile";
constexpr int kOpenFailedPosition = 22;
constexpr int kReadFailedPosition = 34;
constexpr int kConvertFailedPosition = 62;

// Zero bytes behind the data: enough that a UTF-16 text starting at any even offset finds a
// whole zero character behind a file of odd size, and an 8-bit text finds its zero byte.
constexpr std::size_t kTerminatorBytes = 4;
// Detection looks at the data and two of the zero bytes, so a file of one byte looks like
// UTF-16 (its second byte is zero).
constexpr std::size_t kDetectionExtraBytes = 2;

// Sizes at or above this are not read: the reader works with 32-bit sizes.
constexpr std::uint64_t kSizeLimit = 0x100000000ull;

[[noreturn]] void ThrowFileError(DWORD code, const std::string& message, int position)
{
    throw CVYROLEException(code, message, kSourceName, position);
}

// The UTF-16 little-endian text from the offset up to its first zero character.
std::u16string Utf16Until0(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    std::u16string text;
    for (std::size_t i = offset; i + 1 < bytes.size(); i += 2)
    {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

// The bytes from the offset up to the first zero byte.
std::string_view BytesUntil0(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    const char* start = reinterpret_cast<const char*>(bytes.data()) + offset;
    return std::string_view(start, std::strlen(start));
}

std::vector<unsigned char> ReadWholeFile(const std::string& path)
{
    CVYRFileRead file(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!file.IsValid())
        ThrowFileError(GetLastError(), FormatString("Failed to open file [%s]", path.c_str()),
                       kOpenFailedPosition);
    const std::string readError = FormatString("Failed to read file \"%s\". ", path.c_str());
    std::uint64_t size = 0;
    if (!file.GetFullSize(size))
        ThrowFileError(GetLastError(), readError, kReadFailedPosition);
    if (size >= kSizeLimit)
        ThrowFileError(ERROR_FILE_TOO_LARGE, readError, kReadFailedPosition);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size) + kTerminatorBytes, 0);
    if (!file.Read(bytes.data(), static_cast<DWORD>(size)))
        ThrowFileError(GetLastError(), readError, kReadFailedPosition);
    return bytes;
}
} // namespace

bool CTextFile::DetectEncoding(const unsigned char* bytes, std::size_t length)
{
    m_utf16Mark = false;
    m_utf16 = false;
    m_utf8Mark = false;
    if (bytes == nullptr || length <= 1)
        return false;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE)
    {
        m_utf16Mark = true;
        m_utf16 = true;
        return true;
    }
    if (length > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    {
        m_utf8Mark = true;
        return false;
    }
    // Text of an 8-bit code page hardly has a control character below 5 as its second byte;
    // UTF-16 of Latin text has a zero there.
    if (bytes[1] < 5)
    {
        m_utf16 = true;
        return true;
    }
    return false;
}

void CTextFile::ReadTextFile(const std::string& path, std::u16string& text)
{
    text.clear();
    const std::vector<unsigned char> bytes = ReadWholeFile(path);
    const std::size_t size = bytes.size() - kTerminatorBytes;
    DetectEncoding(bytes.data(), size + kDetectionExtraBytes);
    if (m_utf16Mark)
    {
        text = Utf16Until0(bytes, 2);
    }
    else if (m_utf16)
    {
        text = Utf16Until0(bytes, 0);
    }
    else if (m_utf8Mark)
    {
        const std::string_view utf8 = BytesUntil0(bytes, 3);
        std::u16string converted = MultiByteToWide(utf8, CP_UTF8);
        if (converted.empty())
            ThrowFileError(
                ERROR_INVALID_PARAMETER,
                FormatString("Failed to convert file [%s] content from UTF8 to Unicode. Try to provide "
                             "this file in Unicode encoding.",
                             path.c_str()),
                kConvertFailedPosition);
        text = std::move(converted);
    }
    else
    {
        text = MultiByteToWide(BytesUntil0(bytes, 0), CP_ACP);
    }
}
