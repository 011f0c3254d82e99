#include "platform/win32/CodePage.h"
#include "platform/win32/CodePageConverter.h"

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
    // The five bytes that Windows-1252 leaves unassigned keep their value both ways, as on
    // Windows, so that UTF-8 bytes taken as 1252 text (a path with Á Í Ï Ð Ý Ł с) come back whole.
    EXPECT_EQ(u"\u0081\u008D\u008F\u0090\u009D", MultiByteToWide("\x81\x8D\x8F\x90\x9D"));
    EXPECT_EQ("\x81\x8D\x8F\x90\x9D", WideToMultiByte(u"\u0081\u008D\u008F\u0090\u009D"));
    const std::string utf8Path = "/opt/\xC3\x81\xC3\x8D\xC3\x8F\xC3\x90\xC3\x9D\xC5\x81\xD1\x81/x.so";
    EXPECT_EQ(utf8Path, WideToMultiByte(MultiByteToWide(utf8Path)));
    // Other C1 characters are no bytes of Windows-1252.
    EXPECT_EQ("?", WideToMultiByte(u"\u0085"));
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

TEST(CodePage, AsciiTextConvertsByTheCodePageWhereItsBytesDiffer)
{
    // EBCDIC holds "A" as 0xC1 and 0x41 is a no-break space: ASCII is not taken byte for byte.
    EXPECT_EQ(u"\u00A0", MultiByteToWide("A", 500));
    EXPECT_EQ("\xC1", WideToMultiByte(u"A", 500));
    // A code page that cannot be converted converts nothing, ASCII included.
    EXPECT_EQ(u"", MultiByteToWide("abc", 12345));
    EXPECT_EQ("", WideToMultiByte(u"abc", 12345));
    EXPECT_EQ(u"plain", MultiByteToWide("plain", 1252));
    EXPECT_EQ("plain", WideToMultiByte(u"plain", CP_UTF8));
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
    // After an ASCII start the code page's letters fold all the same.
    EXPECT_EQ(0, _mbsicmp("M\xDCller", "m\xFCLLER"));
    EXPECT_GT(_mbsicmp("Ab\xE4", "aB"), 0);
    EXPECT_LT(_mbsicmp("ab", "AB\xC4"), 0);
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

// Windows-1255 and 1258 hold back the last character until they know whether a combining mark
// follows: every conversion must still end with it, also where an invalid byte restarts the
// conversion in the middle.
TEST(CodePage, ConvertersThatHoldBackCharactersGiveAllOfThem)
{
    const struct
    {
        UINT codePage;
        std::string text;
        std::u16string wide;
    } cases[] = {
        {1255, "abc", u"abc"},
        {1255, "\xF9\xEC\xE5\xED", u"שלום"},
        {1255, "ab\xFF", u"ab\u00FF"}, // 0xFF is undefined in 1255: it keeps its value
        {1255,
         "ab\xFF"
         "cd",
         u"ab\u00FFcd"},
        {1258, "abc", u"abc"},
        {1258, "Vi\xEAt", u"Viêt"},
        {1258, "\xD5\xDD", u"ƠƯ"},
        {1252, "abc\xE4", u"abcä"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.wide, MultiByteToWide(c.text, c.codePage)) << c.codePage << " " << c.text;
        EXPECT_EQ(c.text, WideToMultiByte(c.wide, c.codePage)) << c.codePage << " " << c.text;
    }
}

// ASCII comes through the code pages that keep it unchanged, NUL and DEL included; Johab puts the
// won sign on the backslash, so its ASCII is its own.
TEST(CodePage, AsciiTextIsTheSameInEveryCodePageThatKeepsAscii)
{
    std::string ascii;
    std::u16string wide;
    for (int unit = 0; unit < 0x80; ++unit)
    {
        ascii.push_back(static_cast<char>(unit));
        wide.push_back(static_cast<char16_t>(unit));
    }
    for (const UINT codePage : {CP_UTF8, 874u, 1250u, 1252u, 1255u, 1258u, 932u})
    {
        EXPECT_EQ(wide, ConvertToWide(ascii, codePage)) << codePage;
        EXPECT_EQ(ascii, ConvertFromWide(wide, codePage)) << codePage;
    }
    EXPECT_EQ(u"\u20A9", ConvertToWide("\\", 1361));
    EXPECT_EQ(std::u16string(u"a\0b", 3), FileSystemPathToWide(std::string_view("a\0b", 3)));
    EXPECT_EQ(std::string("a\0b", 3), WideToFileSystemPath(std::u16string_view(u"a\0b", 3)));
}

TEST(CodePage, CaseInsensitiveCompareFoldsAccentedLettersOfHoldingBackCodePages)
{
    // À Ă Đ Ơ Ư against à ă đ ơ ư in Windows-1258.
    EXPECT_EQ(0, CompareNoCaseInCodePage("\xC0\xC3\xD0\xD5\xDD", "\xE0\xE3\xF0\xF5\xFD", 1258));
    EXPECT_EQ(0, CompareNoCaseInCodePage("ABC", "abc", 1255));
    EXPECT_NE(0, CompareNoCaseInCodePage("\xF9", "\xE9", 1255)); // Hebrew letters have no case
}

// File-system paths are the file system's bytes, whatever code page would read them: valid
// UTF-8 becomes its characters, any other byte a lone surrogate that gives it back.
TEST(CodePage, FileSystemPathsKeepTheirBytes)
{
    const struct
    {
        std::string path;
        std::u16string wide;
    } cases[] = {
        {"/opt/Mail/x.so", u"/opt/Mail/x.so"},
        {"/opt/\xC3\x9D\xD1\x81/\xF0\x9F\x98\x80", u"/opt/Ýс/😀"},
        {"/opt/\x81\xFF/x", u"/opt/\xDC81\xDCFF/x"},         // no UTF-8 at all
        {"/opt/\xC3/\xE2\x82", u"/opt/\xDCC3/\xDCE2\xDC82"}, // cut-off sequences
        {"/opt/\xED\xB2\x81", u"/opt/\xDCED\xDCB2\xDC81"},   // an encoded surrogate
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.wide, FileSystemPathToWide(c.path)) << c.path;
        EXPECT_EQ(c.path, WideToFileSystemPath(c.wide)) << c.path;
    }
}

// An 8-bit path of the system code page names the file whose UTF-8 name has the same characters,
// and a name of the file system comes back in the code page; a name the code page cannot hold
// cannot be stored there.
TEST(CodePage, PathsOfTheCodePageNameTheFilesByTheirCharacters)
{
    const struct
    {
        std::string codePage;
        std::string fileSystem;
    } cases[] = {
        {"/srv/Vorlagen/x.txt", "/srv/Vorlagen/x.txt"},
        {"/srv/Gr\xFC\xDF"
         "e.txt",
         "/srv/Gr\xC3\xBC\xC3\x9F"
         "e.txt"},
        {"/srv/\xDC"
         "bersicht \x80.pdf",
         "/srv/\xC3\x9C"
         "bersicht \xE2\x82\xAC.pdf"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CodePagePathToFileSystem(c.codePage), c.fileSystem) << c.codePage;
        EXPECT_EQ(FileSystemPathToCodePage(c.fileSystem), c.codePage) << c.codePage;
    }
    EXPECT_EQ(FileSystemPathToCodePage("/srv/\xE5\x90\x8D\xE5\x89\x8D.png"), "/srv/??.png");
    EXPECT_TRUE(SystemCodePageHolds(u"/srv/Übersicht €.pdf"));
    EXPECT_FALSE(SystemCodePageHolds(u"/srv/名前.png"));
}

TEST(CodePage, LowerCasingFollowsTheCodePagesLettersAndKeepsTwoByteCharacters)
{
    const struct
    {
        UINT codePage;
        std::string text;
        std::string lower;
    } cases[] = {
        {1252, " A.DE ;; @B.de ;\xDC.de", " a.de ;; @b.de ;\xFC.de"},
        {1251, "\xC0\xC1 Z", "\xE0\xE1 z"}, // Cyrillic capitals
        // A trail byte that reads as "A" is no letter.
        {932, std::string("\x83\x41") + "A\x82\x60", std::string("\x83\x41") + "a\x82\x60"},
    };
    for (const auto& item : cases)
        EXPECT_EQ(LowerCaseInCodePage(item.text, item.codePage), item.lower) << item.codePage;
    EXPECT_EQ(_mbslwr("\xC4RGER \xC9T\xC9"), "\xE4rger \xE9t\xE9"); // the system code page, 1252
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
