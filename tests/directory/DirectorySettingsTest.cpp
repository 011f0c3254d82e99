// The directory settings: which URLs are LDAP servers, and a change in the registry that takes
// effect with the very next bind although the settings are not read again for every bind.

#include "platform/adsi/DirectorySettings.h"
#include "tests/directory/TestDirectory.h"

#include <gtest/gtest.h>

namespace
{
TEST(DirectorySettings, LdapSchemesAreServersEverythingElseAnLdifFile)
{
    const std::pair<const char*, bool> cases[] = {
        {"ldap://gc.firma.local:3268", false},
        {"LDAPS://gc.firma.local:3269", false},
        {"ldapi://%2Frun%2Fslapd%2Fldapi", false},
        {"ldif:///srv/directory.ldif", true},
        {"/srv/directory.ldif", true},
    };
    for (const auto& [url, ldif] : cases)
    {
        CDirectorySettings settings;
        settings.url = url;
        EXPECT_EQ(settings.IsLdif(), ldif) << url;
    }
}

TEST(DirectorySettings, ChangesTakeEffectWithTheNextBind)
{
    CTestDirectory root;
    for (int round = 0; round < 20; ++round)
    {
        // Changes in quick succession, of equal length: each one must still be seen.
        const std::string url = "ldap://gc" + std::to_string(round % 10) + ".firma.local";
        root.UseUrl(url);
        root.SetDword("TimeoutSeconds", static_cast<unsigned int>(round + 1));
        const CDirectorySettings current = CDirectorySettings::Current();
        EXPECT_EQ(current.url, url);
        EXPECT_EQ(current.timeoutSeconds, static_cast<unsigned int>(round + 1));
        EXPECT_EQ(current, CDirectorySettings::Load());
    }
    // Another platform root is another registry.
    CTestDirectory other;
    other.UseUrl("ldap://other.firma.local");
    EXPECT_EQ(CDirectorySettings::Current().url, "ldap://other.firma.local");
}
} // namespace
