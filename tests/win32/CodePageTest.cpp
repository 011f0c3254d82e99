#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <array>

TEST(CodePage, SystemCodePageIsWindows1252)
{
    EXPECT_EQ(1252u, GetACP());
}

TEST(CodePage, AnsiToWideAndBack)
{
    const std::string ansi = "Gr\xFC\xDF\x65 \x80 \xC4\xD6\xDC\xE4\xF6\xFC \x8A\x9F";
    const std::u16string wide = u"Grüße € ÄÖÜäöü ŠŸ";
    EXPECT_EQ(wide, MultiByteToWide(ansi));
    EXPECT_EQ(ansi, WideToMultiByte(wide));
    // The five bytes that Windows-1252 leaves unassigned keep their value, as on Windows.
    EXPECT_EQ(u"\u0081\u008D\u008F\u0090\u009D", MultiByteToWide("\x81\x8D\x8F\x90\x9D"));
}

TEST(CodePage, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    EXPECT_EQ("a?b", WideToMultiByte(u"a日b"));
    // A surrogate pair is one character and gives one "?"; a lone surrogate gives one too.
    EXPECT_EQ("x?y", WideToMultiByte(u"x\U0001F600y"));
    const std::u16string loneSurrogate = {u'x', char16_t(0xD800), u'y'};
    EXPECT_EQ("x?y", WideToMultiByte(loneSurrogate));
    EXPECT_EQ("\xEF\xBF\xBD", WideToMultiByte(std::u16string(1, char16_t(0xDC00)), CP_UTF8));
}

TEST(CodePage, Utf8Conversions)
{
    EXPECT_EQ("\xC3\xA4\xE2\x82\xAC", AnsiToUtf8("\xE4\x80"));
    EXPECT_EQ("\xE4\x80?", Utf8ToAnsi("\xC3\xA4\xE2\x82\xAC\xE6\x97\xA5"));
    EXPECT_EQ(u"😀", MultiByteToWide("\xF0\x9F\x98\x80", CP_UTF8));
    // Ill-formed UTF-8 becomes U+FFFD per bad sequence, also when cut off at the end.
    EXPECT_EQ(u"a\uFFFDb", MultiByteToWide("a\xFF"
                                           "b",
                                           CP_UTF8));
    EXPECT_EQ(u"a\uFFFD", MultiByteToWide("a\xE2\x82", CP_UTF8));
    EXPECT_EQ(u"", MultiByteToWide("", CP_UTF8));
}

TEST(CodePage, LongTextsConvertWhole)
{
    // Longer than the converter's working chunk, with a character that grows in UTF-8.
    const std::string ansi(20000, '\xE4');
    const std::string utf8 = AnsiToUtf8(ansi);
    EXPECT_EQ(40000u, utf8.size());
    EXPECT_EQ(ansi, Utf8ToAnsi(utf8));
}

TEST(CodePage, CaseInsensitiveCompareFoldsTheCodePagesLetters)
{
    EXPECT_EQ(0, _mbsicmp("\xC4rger M\xDCLLER", "\xE4RGER m\xFCller"));
    EXPECT_EQ(0, _mbsicmp("\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"));
    // Multiplication and division sign are no letters.
    EXPECT_NE(0, _mbsicmp("\xD7", "\xF7"));
    EXPECT_NE(0, _mbsicmp("Stra\xDF\x65", "STRASSE"));
    EXPECT_LT(_mbsicmp("abc", "ABCD"), 0);
    EXPECT_GT(_mbsicmp("b", "A"), 0);
    // Letters fold to lower case, so "_" sorts before them.
    EXPECT_LT(_mbsicmp("_", "A"), 0);
    // Bytes compare unsigned: umlauts sort after ASCII.
    EXPECT_GT(_mbsicmp("\xE4", "z"), 0);
}

TEST(CodePage, CaseInsensitiveCompareInOtherCodePages)
{
    const struct
    {
        UINT codePage;
        const char* first;
        const char* second;
        bool equal;
    } cases[] = {
        {1251, "\xC0\xC1\xC2 Ivan", "\xE0\xE1\xE2 IVAN", true}, // Cyrillic letters fold
        {1250, "\x8A\xC8", "\x9A\xE8", true},                   // Š Č and š č
        // A two-byte character is compared whole: its ASCII trail byte is no letter to fold.
        {932, "\x83\x41", "\x83\x61", false},
        {932, "\x83\x41x", "\x83\x41X", true},
        {1252, "\xC0", "\xE0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.equal, CompareNoCaseInCodePage(c.first, c.second, c.codePage) == 0)
            << c.codePage << " " << c.first;
}

TEST(CodePage, CaseSensitiveCompare)
{
    EXPECT_EQ(0, _mbscmp("M\xFCller", "M\xFCller"));
    EXPECT_NE(0, _mbscmp("a", "A"));
    EXPECT_GT(_mbscmp("\xE4", "a"), 0);
    EXPECT_LT(_mbscmp("ab", "abc"), 0);
}

TEST(CodePage, LstrcpynCopiesAtMostSizeMinusOne)
{
    const struct
    {
        int size;
        const char* expected;
    } cases[] = {{1, ""}, {4, "hel"}, {6, "hello"}, {10, "hello"}};
    for (const auto& c : cases)
    {
        std::array<char, 12> buffer;
        buffer.fill('#');
        EXPECT_EQ(buffer.data(), lstrcpynA(buffer.data(), "hello", c.size));
        EXPECT_STREQ(c.expected, buffer.data()) << c.size;
        EXPECT_EQ('#', buffer[static_cast<std::size_t>(c.size)]) << "wrote past the size " << c.size;
    }
    std::array<char, 4> untouched = {'#', '#', '#', '#'};
    lstrcpynA(untouched.data(), "hello", 0);
    EXPECT_EQ('#', untouched[0]);
}
