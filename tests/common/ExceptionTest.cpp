/*
 * Checks the exception classes. It tests how an OLE exception joins the system text for its code
 * with its own message, how a message is copied into a caller's buffer, and how the source file
 * name is trimmed. It also checks that the throw helpers raise types a handler can catch by their
 * base. FormatString, used here to build a message, is checked as a printf-style formatter.
 */
#include "common/VYRException.h"
#include "platform/win32/SystemMessage.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
// A code for which the test expects no system text, so GetErrorText shows only the message.
constexpr DWORD kUnknownCode = 0x8FFF1234;
}

// The four cases trace the join. A message alone gets one "\n" in front. System text alone keeps
// its own trailing CR LF. Both give system text, "\n", then the message. Neither gives an empty
// string.
TEST(Exception, OleTextJoinsSystemTextAndMessage)
{
    EXPECT_EQ("\nFailed to call StgOpenStorageEx",
              CVYROLEException(kUnknownCode, "Failed to call StgOpenStorageEx", "x.cpp", 1).GetErrorText());
    EXPECT_EQ("The system cannot find the file specified.\r\n",
              CVYROLEException(ERROR_FILE_NOT_FOUND, "", "x.cpp", 1).GetErrorText());
    EXPECT_EQ("Access is denied.\r\n\nFailed to open",
              CVYROLEException(ERROR_ACCESS_DENIED, "Failed to open", "x.cpp", 1).GetErrorText());
    EXPECT_EQ("", CVYROLEException(kUnknownCode, "", "x.cpp", 1).GetErrorText());
}

// The size counts the terminating zero, as lstrcpyn does: size 4 copies "abc" plus the zero, and
// size 1 writes only the zero. The '#' still found at index size shows nothing was written past
// it, and the help context stays 77.
TEST(Exception, GetErrorMessageCopiesLikeLstrcpyn)
{
    const CVYRTextException error("abcdef", "x.cpp", 1);
    const struct
    {
        UINT size;
        const char* expected;
    } cases[] = {{1, ""}, {4, "abc"}, {7, "abcdef"}, {10, "abcdef"}};
    for (const auto& c : cases)
    {
        std::array<char, 12> buffer;
        buffer.fill('#');
        UINT helpContext = 77;
        EXPECT_EQ(TRUE, error.GetErrorMessage(buffer.data(), c.size, &helpContext));
        EXPECT_STREQ(c.expected, buffer.data()) << c.size;
        EXPECT_EQ('#', buffer[c.size]) << "wrote past the size " << c.size;
        EXPECT_EQ(77u, helpContext);
    }
    std::array<char, 2> untouched = {'#', '#'};
    // Size 0 writes nothing at all, not even a terminating zero.
    EXPECT_EQ(TRUE, error.GetErrorMessage(untouched.data(), 0));
    EXPECT_EQ('#', untouched[0]);

    // Like lstrcpynA, the copy ends at a zero byte inside the text.
    std::array<char, 8> cut;
    cut.fill('#');
    // The string constructor with an explicit length keeps the embedded zero, so the text really
    // holds five bytes.
    CVYRTextException(std::string("ab\0cd", 5), "x.cpp", 1).GetErrorMessage(cut.data(), 8);
    // Index 3 is still '#', so nothing after the embedded zero was copied.
    EXPECT_EQ(std::string("ab\0#", 4), std::string(cut.data(), 4));
}

// A separator at the very start stays part of the name, and slashes count only when there is no
// backslash.
TEST(Exception, SourceNameKeepsTextBehindLastSeparator)
{
    const struct
    {
        const char* given;
        const char* kept;
    } cases[] = {
        {".\\TextFile.cpp", "TextFile.cpp"},
        {"src/engine/Road.cpp", "Road.cpp"},
        // The last backslash wins over a later slash.
        {"a\\b\\dir/name.cpp", "dir/name.cpp"},
        {"/Only.cpp", "/Only.cpp"},
        {"\\Only.cpp", "\\Only.cpp"},
        {"Plain.cpp", "Plain.cpp"},
        {"TextFile", "TextFile"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kept, CVYRTextException("m", c.given, 5).GetFileName()) << c.given;
}

TEST(Exception, ThrownByValueAndCaughtByBase)
{
    try
    {
        // The catch is by the CVYRException base. The dynamic_cast below throws std::bad_cast if
        // the thrown object is not a CVYROLEException.
        CommonErrorTraits::ThrowError(ERROR_ACCESS_DENIED, FormatString("Failed to write '%d' properties", 3),
                                      "Summary.cpp", 42);
    }
    catch (const CVYRException& error)
    {
        EXPECT_EQ("Access is denied.\r\n\nFailed to write '3' properties", error.GetErrorText());
        EXPECT_EQ("Summary.cpp", error.GetFileName());
        EXPECT_EQ(42, error.GetLine());
        // A copy keeps where and what.
        const auto& ole = dynamic_cast<const CVYROLEException&>(error);
        const CVYROLEException copy(ole);
        EXPECT_EQ(ERROR_ACCESS_DENIED, copy.GetErrorCode());
        EXPECT_EQ(error.GetErrorText(), copy.GetErrorText());
    }
    EXPECT_THROW(ThrowTextException("text", "f.cpp", 1), CVYRTextException);
}

TEST(Exception, FormatStringFormatsLikePrintf)
{
    EXPECT_EQ("Failed to open file [/x/y.txt] 7", FormatString("Failed to open file [%s] %d", "/x/y.txt", 7));
    EXPECT_EQ("", FormatString("%s", ""));
    // A result of 5001 characters must come back whole.
    const std::string longText(5000, 'x');
    EXPECT_EQ(longText + "!", FormatString("%s!", longText.c_str()));
}
