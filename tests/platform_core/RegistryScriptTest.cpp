/*
 * Registers two COM-style registry scripts with RegisterRegistryScript and
 * UnregisterRegistryScript, then reads the results back with CRegistryKey under HKEY_CLASSES_ROOT.
 * The fixture adds the module path and application id after the base SetUp. RegisterBoth always
 * runs the application-id script before the class script. The tests cover a first registration and
 * a second one that rewrites the ForceRemove class key. They also check that unregistration spares
 * NoRemove keys and other servers, how braces are parsed, that replacement text cannot add keys,
 * and that a malformed script fails with ERROR_BAD_FORMAT and writes nothing.
 */
#include "platform/com/RegistryScript.h"
#include "platform/registry/Registry.h"
#include "tests/platform_core/PlatformRoot.h"

namespace
{
// The scripts of an in-process server with an application id and one class, shaped as the
// sink's: "AppID" and "CLSID" are shared keys that are never removed; the class key is rewritten
// whole on every registration.
constexpr const char* kAppIdScript = R"(
HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'VYRDisclaimerSMTPSink'
        'VYRDisclaimerSMTPSink.DLL'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

// Because the class key is marked ForceRemove, each registration deletes it before writing it
// again, and the re-registration test relies on this; d '0x10' is a hexadecimal DWORD that reads
// back as 16.
constexpr const char* kClassScript = R"(
HKCR
{
    VYRDisclaimerSMTPSink.SMTPEventSink.1 = s 'SMTPEventSink Class'
    {
        CLSID = s '{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}'
    }
    VYRDisclaimerSMTPSink.SMTPEventSink = s 'SMTPEventSink Class'
    {
        CLSID = s '{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}'
        CurVer = s 'VYRDisclaimerSMTPSink.SMTPEventSink.1'
    }
    NoRemove CLSID
    {
        ForceRemove {1BD56A72-769C-4E1E-97F0-D58FCE29B87A} = s 'SMTPEventSink Class'
        {
            ProgID = s 'VYRDisclaimerSMTPSink.SMTPEventSink.1'
            VersionIndependentProgID = s 'VYRDisclaimerSMTPSink.SMTPEventSink'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Free'
            }
            'TypeLib' = s '{2E4D3125-6E70-4A32-BAB0-2C05B8B64CED}'
            val AppID = s '%APPID%'
            val Weight = d '0x10'
        }
    }
}
)";

// The ForceRemove class key of kClassScript as a path below HKEY_CLASSES_ROOT; tests append subkey
// names such as \InprocServer32 to it.
constexpr const char* kClassKey = "CLSID\\{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}";

class RegistryScriptTest : public PlatformRootTest
{
protected:
    void SetUp() override
    {
        PlatformRootTest::SetUp();
        // The scripts spell %MODULE%, but this entry is added as Module; the first test still
        // expects this path under InprocServer32, so replacement names match without regard to
        // letter case.
        m_replacements.Add("Module", "/opt/vyr/VYRDisclaimerSMTPSink.so");
        m_replacements.Add("APPID", "{0B53BDD0-6B10-4D33-950C-61E4F1B316D7}");
    }

    HRESULT RegisterBoth()
    {
        // The application-id script goes first; if it fails, its HRESULT is returned and the class
        // script never runs.
        const HRESULT result = RegisterRegistryScript(kAppIdScript, m_replacements);
        return FAILED(result) ? result : RegisterRegistryScript(kClassScript, m_replacements);
    }

    // Reads a value of a key below HKEY_CLASSES_ROOT, or the default value when name is empty. It
    // returns "<missing>" when the key does not open or the value cannot be read, so a failed
    // check prints a readable mismatch instead of stopping.
    static std::string ReadString(const std::string& subKey, const char* name = "")
    {
        CRegistryKey key;
        std::string text;
        if (key.Open(HKEY_CLASSES_ROOT, subKey) != ERROR_SUCCESS ||
            key.QueryString(name, text) != ERROR_SUCCESS)
            return "<missing>";
        return text;
    }

    CRegistryScriptReplacements m_replacements;
};

TEST_F(RegistryScriptTest, RegistrationWritesKeysValuesAndReplacements)
{
    ASSERT_EQ(RegisterBoth(), S_OK);
    // Here the replacement is put into a key name, not only into value data.
    EXPECT_EQ(ReadString("AppID\\{0B53BDD0-6B10-4D33-950C-61E4F1B316D7}"), "VYRDisclaimerSMTPSink");
    EXPECT_EQ(ReadString("AppID\\VYRDisclaimerSMTPSink.DLL", "AppID"),
              "{0B53BDD0-6B10-4D33-950C-61E4F1B316D7}");
    EXPECT_EQ(ReadString("VYRDisclaimerSMTPSink.SMTPEventSink\\CurVer"),
              "VYRDisclaimerSMTPSink.SMTPEventSink.1");
    EXPECT_EQ(ReadString(kClassKey), "SMTPEventSink Class");
    EXPECT_EQ(ReadString(std::string(kClassKey) + "\\InprocServer32"), "/opt/vyr/VYRDisclaimerSMTPSink.so");
    EXPECT_EQ(ReadString(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"), "Free");
    EXPECT_EQ(ReadString(kClassKey, "AppID"), "{0B53BDD0-6B10-4D33-950C-61E4F1B316D7}");
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Programmable"));
    CRegistryKey key;
    DWORD weight = 0;
    ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, kClassKey), ERROR_SUCCESS);
    EXPECT_EQ(key.QueryDword("Weight", weight), ERROR_SUCCESS);
    EXPECT_EQ(weight, 16u);
}

TEST_F(RegistryScriptTest, ReRegistrationRewritesTheClassKeyWhole)
{
    ASSERT_EQ(RegisterBoth(), S_OK);
    CRegistryKey stray;
    // Two keys the script never writes: one straight below the class key and one below
    // Programmable, which is itself ForceRemove. Both must vanish on the second registration,
    // while Programmable is written again.
    ASSERT_EQ(stray.Create(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Stale"), ERROR_SUCCESS);
    ASSERT_EQ(stray.Create(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Programmable\\Old"), ERROR_SUCCESS);
    ASSERT_EQ(RegisterBoth(), S_OK);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Stale"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Programmable\\Old"));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Programmable"));
}

TEST_F(RegistryScriptTest, UnregistrationKeepsTheSharedKeysAndOtherServers)
{
    CRegistryKey other;
    // Another server's class and application id sit under the same shared CLSID and AppID keys,
    // made before registration so the scripts meet them.
    ASSERT_EQ(
        other.Create(HKEY_CLASSES_ROOT, "CLSID\\{CD000001-8B95-11D1-82DB-00C04FB1625D}\\InprocServer32"),
        ERROR_SUCCESS);
    ASSERT_EQ(other.Create(HKEY_CLASSES_ROOT, "AppID\\{11111111-2222-3333-4444-555555555555}"),
              ERROR_SUCCESS);
    ASSERT_EQ(RegisterBoth(), S_OK);

    // Undone in the reverse order of RegisterBoth: the class script first, then the application-id
    // script.
    EXPECT_EQ(UnregisterRegistryScript(kClassScript, m_replacements), S_OK);
    EXPECT_EQ(UnregisterRegistryScript(kAppIdScript, m_replacements), S_OK);
    for (const char* gone :
         {kClassKey, "VYRDisclaimerSMTPSink.SMTPEventSink", "VYRDisclaimerSMTPSink.SMTPEventSink.1",
          "AppID\\{0B53BDD0-6B10-4D33-950C-61E4F1B316D7}", "AppID\\VYRDisclaimerSMTPSink.DLL"})
        EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, gone)) << gone;
    // CLSID and AppID stay because the scripts mark them NoRemove, and the other server's keys
    // stay with them.
    for (const char* kept :
         {"CLSID", "AppID", "CLSID\\{CD000001-8B95-11D1-82DB-00C04FB1625D}\\InprocServer32",
          "AppID\\{11111111-2222-3333-4444-555555555555}"})
        EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, kept)) << kept;

    // Unregistering what is gone already succeeds.
    EXPECT_EQ(UnregisterRegistryScript(kClassScript, m_replacements), S_OK);
}

// Only a whole braced GUID is a name; any other brace opens a block, also one written tight
// against a name that starts with a hexadecimal letter.
TEST_F(RegistryScriptTest, BracesOpenBlocksUnlessTheyEncloseAGuid)
{
    ASSERT_EQ(RegisterRegistryScript("HKCR { Key {Data = s 'x'} Other {ForceRemove "
                                     "{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}} }",
                                     m_replacements),
              S_OK);
    EXPECT_EQ(ReadString("Key\\Data"), "x");
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, "Other\\{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}"));
    CRegistryKey classes;
    std::vector<std::string> names;
    ASSERT_EQ(classes.Open(HKEY_CLASSES_ROOT, ""), ERROR_SUCCESS);
    ASSERT_EQ(classes.EnumSubKeys(names), ERROR_SUCCESS);
    // Only these two top-level keys exist, so neither Data nor the braced GUID became a key of its
    // own at the root.
    EXPECT_EQ(names, (std::vector<std::string>{"Key", "Other"}));
}

// A replacement is a value, never script text: a library path holding quotes and braces cannot
// add keys of its own.
TEST_F(RegistryScriptTest, ReplacementsCannotChangeTheScript)
{
    // A quote, a closing brace and a would-be value line: spliced into the script as text, this
    // would end the string and write an Injected key.
    const std::string path = "/opt/it's odd' } Injected = s 'x' { '.so";
    // Added after SetUp's Module entry; the check below needs this path, not the earlier one, to
    // be the one put in.
    m_replacements.Add("MODULE", path);
    ASSERT_EQ(RegisterBoth(), S_OK);
    EXPECT_EQ(ReadString(std::string(kClassKey) + "\\InprocServer32"), path);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Injected"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "Injected"));
}

TEST_F(RegistryScriptTest, BadScriptsChangeNothing)
{
    // Each script breaks one rule. The last one has a valid HKCR part before its faulty HKLM part,
    // so the check on First shows that nothing from a failing script is written, not even its
    // valid leading part.
    const std::vector<std::string> bad = {
        "HKCR { Key = s '%UNKNOWN%' }",                  // an unknown replacement
        "HKCR { Key = s 'open }",                        // an unterminated text
        "HKCR { Key { Sub = s 'x' }",                    // a block never closed
        "HKXX { Key = s 'x' }",                          // an unknown root
        "HKCR { Key = q 'x' }",                          // an unknown value type
        "HKCR { Key = d '12abc' }",                      // a number that is none
        "HKCR { 'Key\\Sub' = s 'x' }",                   // a name reaching into another key
        "HKCR { First = s 'x' } HKLM { val X = s 'y' }", // a value outside any key
    };
    for (const std::string& script : bad)
    {
        SCOPED_TRACE(script);
        EXPECT_EQ(RegisterRegistryScript(script, m_replacements), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
        // Checked after every script, so a write left by any one of them is caught at once.
        EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "Key"));
        EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "First"));
    }
}
} // namespace
