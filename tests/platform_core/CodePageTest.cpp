// The system code page is read from the registry once per process, so each case runs in a child
// process of its own whose registry names it before anything asks for it.
#include "platform/win32/CodePage.h"
#include "platform/registry/Registry.h"
#include "tests/platform_core/ChildProcess.h"
#include "tests/platform_core/PlatformRoot.h"

namespace
{
using SystemCodePageTest = PlatformRootTest;

struct SystemCodePageCase
{
    UINT codePage;
    std::string text; // ends in a letter outside ASCII: a converter that holds back loses it
    std::u16string wide;
    const char* upper;
    const char* lower;
};

// What the child saw where it differs from the case; empty when all is as expected.
std::string CheckSystemCodePage(const SystemCodePageCase& c)
{
    CRegistryKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage") !=
            ERROR_SUCCESS ||
        key.SetWideString("ACP", std::u16string(u"") + static_cast<char16_t>(u'0' + c.codePage / 1000) +
                                     static_cast<char16_t>(u'0' + c.codePage / 100 % 10) +
                                     static_cast<char16_t>(u'0' + c.codePage / 10 % 10) +
                                     static_cast<char16_t>(u'0' + c.codePage % 10)) != ERROR_SUCCESS)
        return "cannot set the code page";
    std::string seen;
    if (GetACP() != c.codePage)
        seen += " code page " + std::to_string(GetACP());
    if (MultiByteToWide(c.text) != c.wide || WideToMultiByte(c.wide) != c.text)
        seen += " conversion";
    if (Utf8ToAnsi(AnsiToUtf8(c.text)) != c.text)
        seen += " UTF-8 round trip";
    std::string stored;
    if (key.SetString("Text", c.text) != ERROR_SUCCESS || key.QueryString("Text", stored) != ERROR_SUCCESS ||
        stored != c.text)
        seen += " registry string '" + stored + "'";
    if (_mbsicmp(c.upper, c.lower) != 0)
        seen += " case folding";
    key.SetWideString("ACP", c.codePage == 1252 ? u"1251" : u"1252");
    if (GetACP() != c.codePage)
        seen += " read again";
    return seen;
}

TEST_F(SystemCodePageTest, ComesFromTheRegistryOnceAndConvertsWithIt)
{
    const SystemCodePageCase cases[] = {
        {1251, "\xC8\xE2\xE0\xED", u"Иван", "\xC0\xC1", "\xE0\xE1"},
        {1252, "Gr\xFC\xDF", u"Grüß", "\xC4\xD6\xDC", "\xE4\xF6\xFC"},
        {1255, "\xF9\xEC\xE5\xED", u"שלום", "ABC", "abc"},
        {1258, "Vi\xEAt \xD5", u"Viêt Ơ", "\xC0\xC3\xD0\xD5\xDD", "\xE0\xE3\xF0\xF5\xFD"},
    };
    for (const SystemCodePageCase& c : cases)
        EXPECT_EQ(RunInChild([&] { return CheckSystemCodePage(c); }), "") << c.codePage;
}
} // namespace
