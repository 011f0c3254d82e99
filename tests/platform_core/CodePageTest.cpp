// Its own program: the system code page is read from the registry once per process, so the
// registry must be set before anything asks for it.
#include "platform/win32/CodePage.h"
#include "platform/registry/Registry.h"
#include "tests/platform_core/PlatformRoot.h"

namespace
{
using SystemCodePageTest = PlatformRootTest;

TEST_F(SystemCodePageTest, ComesFromTheRegistryOnceAndConvertsWithIt)
{
    CRegistryKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage"),
              ERROR_SUCCESS);
    ASSERT_EQ(key.SetWideString("ACP", u"1251"),
              ERROR_SUCCESS); // a narrow string would ask for the code page
    EXPECT_EQ(GetACP(), 1251u);
    EXPECT_EQ(MultiByteToWide("\xC0"), u"\u0410"); // Cyrillic A in Windows-1251
    ASSERT_EQ(key.SetWideString("ACP", u"1252"), ERROR_SUCCESS);
    EXPECT_EQ(GetACP(), 1251u); // read once per process
}
} // namespace
