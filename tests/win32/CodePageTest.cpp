#include "platform/win32/CodePage.h"
#include "platform/win32/CodePageConverter.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string_view>
#include <vector>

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

namespace
{
// The C library's converter from one encoding to another, with a replacement for every
// ill-formed or unconvertible unit: onInvalid(position, end) appends it and returns the bytes to
// skip. The reference for the conversions made without it.
template <class Output, class OnInvalid>
Output IconvReference(const char* to, const char* from, std::string_view input, OnInvalid onInvalid)
{
    using Unit = typename Output::value_type;
    Output output;
    const iconv_t converter = iconv_open(to, from);
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0)
    {
        std::array<char, 256> chunk;
        char* out = chunk.data();
        std::size_t outLeft = chunk.size();
        const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        output.append(reinterpret_cast<const Unit*>(chunk.data()), (chunk.size() - outLeft) / sizeof(Unit));
        if (result != static_cast<std::size_t>(-1))
            break;
        if (error == E2BIG)
            continue;
        const std::size_t skip = std::min(inLeft, onInvalid(in, in + inLeft, output));
        in += skip;
        inLeft -= skip;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return output;
}

std::string_view BytesOf(const std::u16string& text)
{
    return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

// Every byte alone and after "a", every pair, and three- and four-byte sequences around the
// limits of their second byte, whole, cut off and with a bad trail.
std::vector<std::string> Utf8Samples()
{
    std::vector<std::string> samples;
    for (int first = 0; first < 256; ++first)
        for (int second = 0; second < 256; ++second)
            samples.push_back({static_cast<char>(first), static_cast<char>(second)});
    for (int first = 0; first < 256; ++first)
        samples.push_back({'a', static_cast<char>(first)});
    const unsigned char seconds[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};
    const unsigned char trails[] = {0x80, 0xBF, 0x41, 0xC3};
    for (int lead = 0xE0; lead <= 0xF7; ++lead)
        for (const unsigned char second : seconds)
            for (const unsigned char third : trails)
            {
                const std::string three = {static_cast<char>(lead), static_cast<char>(second),
                                           static_cast<char>(third)};
                samples.push_back(three);
                for (const unsigned char fourth : trails)
                    samples.push_back(three + static_cast<char>(fourth) + "z");
            }
    return samples;
}

std::vector<std::u16string> Utf16Samples()
{
    std::vector<std::u16string> samples;
    for (char32_t unit = 0; unit < 0x10000; ++unit)
        samples.push_back({u'a', static_cast<char16_t>(unit), u'b'});
    const char16_t edges[] = {0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, u'x'};
    for (const char16_t first : edges)
        for (const char16_t second : edges)
        {
            samples.push_back({first, second});
            samples.push_back({first});
        }
    return samples;
}
} // namespace

// UTF-8 and Windows-1252 convert without the C library's converter, which would load its modules
// into every process: they must give what it gives, replacements included.
TEST(CodePage, OwnConversionsGiveWhatTheCLibraryGives)
{
    for (const std::string& sample : Utf8Samples())
    {
        const auto expected = IconvReference<std::u16string>(
            "UTF-16LE", "UTF-8", sample,
            [](const char* at, const char* end, std::u16string& output) -> std::size_t
            {
                output.push_back(u'\uFFFD');
                std::size_t length = 1;
                const auto lead = static_cast<unsigned char>(*at);
                const std::size_t expectedLength = lead >= 0xF0 && lead <= 0xF4   ? 4
                                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                                                                  : 1;
                while (length < expectedLength && at + length < end &&
                       (static_cast<unsigned char>(at[length]) & 0xC0) == 0x80)
                    ++length;
                return length;
            });
        ASSERT_EQ(expected, ConvertToWide(sample, CP_UTF8)) << testing::PrintToString(sample);
        std::u16string strict;
        const bool valid = expected.find(u'\uFFFD') == std::u16string::npos;
        ASSERT_EQ(valid, ConvertCharsetToWide(sample, "utf-8", strict)) << testing::PrintToString(sample);
        if (valid)
        {
            ASSERT_EQ(expected, strict);
        }
    }
    for (const std::u16string& sample : Utf16Samples())
    {
        const auto expected = IconvReference<std::string>("UTF-8", "UTF-16LE", BytesOf(sample),
                                                          [](const char*, const char*, std::string& output)
                                                          {
                                                              output += "\xEF\xBF\xBD";
                                                              return sizeof(char16_t);
                                                          });
        ASSERT_EQ(expected, ConvertFromWide(sample, CP_UTF8)) << testing::PrintToString(sample);
        const auto expected1252 = IconvReference<std::string>(
            "CP1252", "UTF-16LE", BytesOf(sample),
            [](const char* at, const char* end, std::string& output) -> std::size_t
            {
                char16_t unit = 0, next = 0;
                std::memcpy(&unit, at, sizeof unit);
                if (end - at >= 4)
                    std::memcpy(&next, at + 2, sizeof next);
                const bool undefinedByte =
                    unit == 0x81 || unit == 0x8D || unit == 0x8F || unit == 0x90 || unit == 0x9D;
                output += undefinedByte ? static_cast<char>(unit) : '?';
                return unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF ? 4 : 2;
            });
        ASSERT_EQ(expected1252, ConvertFromWide(sample, 1252)) << testing::PrintToString(sample);
    }
    for (int byte = 0; byte < 256; ++byte)
    {
        const std::string sample = {'a', static_cast<char>(byte), 'b'};
        const auto expected = IconvReference<std::u16string>(
            "UTF-16LE", "CP1252", sample,
            [](const char* at, const char*, std::u16string& output) -> std::size_t
            {
                output.push_back(static_cast<unsigned char>(*at));
                return 1;
            });
        ASSERT_EQ(expected, ConvertToWide(sample, 1252)) << byte;
    }
}

// A message's usual charsets convert strictly without the C library's converter too: text
// that is not valid in the charset is refused, nothing guessed.
TEST(CodePage, UsualCharsetsConvertStrictly)
{
    const struct
    {
        const char* charset;
        std::string text;
        bool valid;
        std::u16string wide;
    } cases[] = {
        {"UTF-8", "Gr\xC3\xBC\xC3\x9F\x65", true, u"Grüße"},
        {"utf8", "Gr\xFC\xDF\x65", false, u""},
        {"us-ascii", "plain", true, u"plain"},
        {"US-ASCII", "Gr\xFC\xDF\x65", false, u""},
        {"iso-8859-1", "Gr\xFC\xDF\x65 \x80", true, u"Grüße \u0080"},
        {"windows-1252", "Gr\xFC\xDF\x65 \x80", true, u"Grüße €"},
        {"windows-1252", "\x81", false, u""},
        {"iso-8859-15", "\xA4", true, u"€"}, // by the C library's converter
    };
    for (const auto& c : cases)
    {
        std::u16string wide;
        EXPECT_EQ(c.valid, ConvertCharsetToWide(c.text, c.charset, wide)) << c.charset << " " << c.text;
        if (c.valid)
        {
            EXPECT_EQ(c.wide, wide) << c.charset;
        }
    }
}
