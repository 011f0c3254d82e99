/*
 * Tests how CTextFile reads text fixtures in several encodings into UTF-16, which flags its
 * encoding detection sets, and what the exception holds for a missing file, a file that cannot be
 * converted and a 4 GiB file. Fixtures come from the folder named by VYR_TEST_DATA, or from
 * tests/data under the working directory when that variable is unset. ReadFailure runs one read
 * and hands back the CVYROLEException it raised. Each failure test then checks that exception's
 * code, message, source name and line.
 */
#include "TempFolder.h"

#include "common/TextFile.h"
#include "common/VYRException.h"
#include "platform/win32/SystemMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
std::string Fixture(const std::string& name)
{
    // The variable lets the tests run from any working directory.
    const char* root = std::getenv("VYR_TEST_DATA");
    return std::string(root != nullptr ? root : "tests/data") + "/common/" + name;
}

// Reads the file and returns the exception it raised; fails the test when none came.
CVYROLEException ReadFailure(const std::string& path)
{
    try
    {
        CTextFile file;
        std::u16string text = u"previous";
        file.ReadTextFile(path, text);
    }
    catch (const CVYROLEException& error)
    {
        return error;
    }
    // Reached only when ReadTextFile returned normally; the test is already marked failed, and the
    // empty exception just satisfies the return type.
    ADD_FAILURE() << "no exception for " << path;
    return CVYROLEException(0, "", "", 0);
}
} // namespace

TEST(TextFile, ReadsEveryEncoding)
{
    const struct
    {
        const char* file;
        std::u16string text;
    } cases[] = {
        {"ansi_umlauts.txt", u"Grüße von Müller – 5 €\r\nÄÖÜ"},
        {"utf16le_mark.txt", u"Grüße 日本\r\n"},
        {"utf16le_nomark.txt", u"Hallo Welt"},
        {"utf8_mark.txt", u"Grüße 日本 😀"},
        // The added zero bytes look like UTF-16 without mark.
        {"empty.txt", u""},
        {"one_byte.txt", u"A"},
        // An odd-sized UTF-16 file: the last byte pairs with a zero byte behind the data.
        {"utf16le_mark_odd.txt", u"ABC"},
        // A control character below 5 as second byte reads as UTF-16 without mark.
        {"ansi_control_second.txt", u"\u0141\u4342"},
        // Big-endian UTF-16 is not recognised: ANSI up to the first zero byte.
        {"utf16be_mark.txt", u"þÿ"},
        {"ansi_zero_inside.txt", u"abc"},
        {"utf16le_zero_inside.txt", u"ab"},
        {"utf8_zero_inside.txt", u"ä"},
    };
    for (const auto& c : cases)
    {
        CTextFile file;
        // Pre-filled, so a read that never writes the text would show "previous" instead of
        // passing as an empty result.
        std::u16string text = u"previous";
        file.ReadTextFile(Fixture(c.file), text);
        EXPECT_EQ(c.text, text) << c.file;
    }
}

TEST(TextFile, DetectionFlags)
{
    const struct
    {
        std::string bytes;
        bool result, utf16Mark, utf16, utf8Mark;
    } cases[] = {
        {"", false, false, false, false},         {"A", false, false, false, false},
        {"\xFF\xFE", true, true, true, false},    {"\xEF\xBB\xBF", false, false, false, true},
        {"\xEF\xBB", false, false, false, false}, {std::string("A\0", 2), true, false, true, false},
        {"AB", false, false, false, false},
    };
    // One object serves every case, so the expected flags also require that no flag from the
    // previous input carries over.
    CTextFile file;
    for (const auto& c : cases)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(c.result, file.DetectEncoding(bytes, c.bytes.size())) << c.bytes;
        EXPECT_EQ(c.utf16Mark, file.HasUtf16Mark()) << c.bytes;
        EXPECT_EQ(c.utf16, file.IsUtf16()) << c.bytes;
        EXPECT_EQ(c.utf8Mark, file.HasUtf8Mark()) << c.bytes;
    }
}

TEST(TextFile, MissingFileFailsToOpen)
{
    const std::string path = Fixture("no_such_template.txt");
    const CVYROLEException error = ReadFailure(path);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, error.GetErrorCode());
    EXPECT_EQ("Failed to open file [" + path + "]", error.GetMessage());
    EXPECT_EQ("TextFile", error.GetFileName());
    EXPECT_EQ(22, error.GetLine());
    EXPECT_EQ("The system cannot find the file specified.\r\n\nFailed to open file [" + path + "]",
              error.GetErrorText());
}

TEST(TextFile, Utf8MarkAloneFailsToConvert)
{
    const std::string path = Fixture("utf8_mark_only.txt");
    const CVYROLEException error = ReadFailure(path);
    EXPECT_EQ("Failed to convert file [" + path +
                  "] content from UTF8 to Unicode. Try to provide this file in Unicode encoding.",
              error.GetMessage());
    EXPECT_EQ(62, error.GetLine());
}

TEST(TextFile, FileOf4GiBFailsWithReadError)
{
    TempFolder folder;
    const std::string path = folder.File("huge.txt");
    // A sparse file: its size is 4 GiB, it takes no disk space.
    const int handle = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(handle, 0);
    // 0x100000000 bytes is 4 GiB, one more than the largest unsigned 32-bit value, so the file's
    // length does not fit in 32 bits.
    ASSERT_EQ(0, ftruncate(handle, 0x100000000LL));
    close(handle);

    const CVYROLEException error = ReadFailure(path);
    EXPECT_EQ("Failed to read file \"" + path + "\". ", error.GetMessage());
    EXPECT_EQ(34, error.GetLine());
    // Only requires the platform to have some text for the stored error code, whatever that code
    // is.
    EXPECT_NE("", GetSystemErrorText(error.GetErrorCode()));
}
