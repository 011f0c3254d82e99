// `vyr-smtpsvc config`: the platform's settings written through the registry, each value checked
// before anything is written.

#include "platform/registry/Registry.h"
#include "tests/sink/SinkTestFixture.h"

namespace
{
namespace fs = std::filesystem;

class ConfigCommandTest : public SinkMachineTest
{
protected:
    // Returns the whole text of the machine hive file, so a test can compare all stored settings
    // before and after a command.
    std::string Hive() const { return ReadText(m_root / "registry" / "machine.reg"); }
};
} // namespace

TEST_F(ConfigCommandTest, SetValuesReachTheRegistryAndComeBack)
{
    const fs::path passwordFile = m_base / "password";
    WriteText(passwordFile, "secret\n");
    // Mode 0600 is needed because set refuses a password file or keytab that others may read, as
    // the refusal test shows.
    fs::permissions(passwordFile, fs::perms(0600));
    const fs::path certificates = m_base / "ca.pem";
    WriteText(certificates, "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    const fs::path keytab = m_base / "service.keytab";
    // These binary bytes are accepted as a keytab, unlike the plain-text file used in the refusal
    // test.
    WriteText(keytab, std::string("\x05\x02\0\0\0\0", 6));
    fs::permissions(keytab, fs::perms(0600));
    // Each case gives the key as typed, the value set and what get prints. The lower-case
    // "directory/url" shows keys are matched without regard to case. LocalDomains given with a
    // comma comes back separated by a space.
    const struct
    {
        std::string key;
        std::string value;
        std::string shown;
    } cases[] = {
        {"Directory/Url", "ldif:///srv/dir.ldif", "ldif:///srv/dir.ldif"},
        {"directory/url", "ldaps://gc.firma.local:3269", "ldaps://gc.firma.local:3269"},
        {"Directory/BindMethod", "simple", "simple"},
        {"Directory/BindDN", "CN=svc,DC=firma,DC=local", "CN=svc,DC=firma,DC=local"},
        {"Directory/PasswordFile", passwordFile.string(), passwordFile.string()},
        {"Directory/StartTLS", "1", "1"},
        {"Directory/TimeoutSeconds", "20", "20"},
        {"Directory/HoldOffSeconds", "60", "60"},
        {"Directory/SearchBase", "DC=firma,DC=local", "DC=firma,DC=local"},
        {"Directory/CACertificateFile", certificates.string(), certificates.string()},
        {"Directory/ClientKeytab", keytab.string(), keytab.string()},
        {"SMTPSVC/LocalDomains", "firma.local, filiale.local", "firma.local filiale.local"},
        {"SMTPSVC/MaxMessageSize", "1048576", "1048576"},
        {"CodePage/ACP", "1250", "1250"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.key);
        // The value is wrapped in single quotes so that one containing a space, such as the domain
        // list, stays one argument.
        const ProcessResult set = Service("config set " + test.key + " '" + test.value + "'");
        EXPECT_EQ(set.exitCode, 0) << set.err;
        const ProcessResult got = Service("config get " + test.key);
        EXPECT_EQ(got.exitCode, 0) << got.err;
        EXPECT_EQ(got.out, test.shown + "\n");
    }

    // Written as the service and the directory layer read them.
    CRegistryKey directory, service;
    // Reading back through the registry checks the stored types: TimeoutSeconds and MaxMessageSize
    // as DWORDs, and LocalDomains as a multi-string with two entries.
    ASSERT_EQ(directory.Open(HKEY_LOCAL_MACHINE, "Software\\VYRPlatform\\Directory"), ERROR_SUCCESS);
    DWORD timeout = 0;
    EXPECT_EQ(directory.QueryDword("TimeoutSeconds", timeout), ERROR_SUCCESS);
    EXPECT_EQ(timeout, 20u);
    ASSERT_EQ(service.Open(HKEY_LOCAL_MACHINE, "Software\\VYRPlatform\\SMTPSVC"), ERROR_SUCCESS);
    std::vector<std::string> domains;
    EXPECT_EQ(service.QueryMultiString("LocalDomains", domains), ERROR_SUCCESS);
    EXPECT_EQ(domains, (std::vector<std::string>{"firma.local", "filiale.local"}));
    DWORD size = 0;
    EXPECT_EQ(service.QueryDword("MaxMessageSize", size), ERROR_SUCCESS);
    EXPECT_EQ(size, 1048576u);

    // After unset, get prints nothing on standard output and a note on standard error. A second
    // unset still exits 0, so removing an absent value is not an error.
    EXPECT_EQ(Service("config unset Directory/Url").exitCode, 0);
    const ProcessResult unset = Service("config get Directory/Url");
    EXPECT_EQ(unset.out, "");
    EXPECT_NE(unset.err.find("Directory/Url is not set; the default applies."), std::string::npos);
    EXPECT_EQ(Service("config unset Directory/Url").exitCode, 0); // nothing to remove
}

TEST_F(ConfigCommandTest, AValueThatDoesNotPassIsRefusedAndNothingIsWritten)
{
    const fs::path openFile = m_base / "open-password";
    WriteText(openFile, "secret\n");
    // Mode 0644 lets others read this file, which set must refuse for both the password file and
    // the keytab.
    fs::permissions(openFile, fs::perms(0644));
    const fs::path openKeytab = m_base / "open.keytab";
    WriteText(openKeytab, std::string("\x05\x02\0\0", 4));
    fs::permissions(openKeytab, fs::perms(0644));
    const fs::path notKeytab = m_base / "text.keytab";
    // A text file with owner-only mode passes the permission check but must still fail the keytab
    // format check.
    WriteText(notKeytab, "secret\n");
    fs::permissions(notKeytab, fs::perms(0600));
    // A valid value is set first so that the hive snapshot taken next holds something any refused
    // command could have changed.
    ASSERT_EQ(Service("config set Directory/Url ldap://gc.firma.local:3268").exitCode, 0);
    const std::string hive = Hive();
    // Each case pairs arguments with a text expected somewhere in standard error. TimeoutSeconds
    // accepts 1 to 86400, so both "five" and "0" fail. The readable password file is also given as
    // a CA file, which fails because it holds no PEM certificate.
    const struct
    {
        std::string arguments;
        std::string error;
    } cases[] = {
        {"set Directory/Url http://gc.firma.local",
         "'http://gc.firma.local' is not an ldap://, ldaps://, ldapi:// or "
         "ldif:// URL; nothing was written."},
        {"set Directory/Url relative/dir.ldif",
         "is neither an ldap://, ldaps://, ldapi:// or ldif:// URL nor an "
         "absolute path"},
        {"set Directory/PasswordFile " + openFile.string(),
         openFile.string() + " may be read by others (mode 644); allow only its owner (chmod 600)"},
        {"set Directory/PasswordFile " + (m_base / "none").string(),
         "cannot be read: No such file or directory"},
        {"set Directory/ClientKeytab " + openKeytab.string(),
         openKeytab.string() + " may be read by others (mode 644); allow only its owner (chmod 600)"},
        {"set Directory/ClientKeytab " + notKeytab.string(), notKeytab.string() + " is not a keytab"},
        {"set Directory/ClientKeytab relative.keytab", "'relative.keytab' is not an absolute path"},
        {"set Directory/CACertificateFile " + openFile.string(),
         openFile.string() + " holds no certificate in PEM form"},
        {"set Directory/CACertificateFile " + (m_base / "none.pem").string(),
         "cannot be read: No such file or directory"},
        {"set Directory/TimeoutSeconds five", "'five' is not a number of seconds from 1 to 86400"},
        {"set Directory/TimeoutSeconds 0", "'0' is not a number of seconds"},
        {"set Directory/BindMethod kerberos",
         "'kerberos' is not a bind method (gssapi, simple or anonymous)"},
        {"set Directory/StartTLS yes", "'yes' is neither 0 nor 1"},
        {"set SMTPSVC/MaxMessageSize 50MB", "'50MB' is not a number of bytes"},
        {"set CodePage/ACP 99999", "'99999' is not a code page number"},
        {"set Directory/Frobnicate 1", "unknown KEY 'Directory/Frobnicate' (known: Directory/Url,"},
        {"set Directory/Url", "set needs a KEY and one VALUE"},
        {"rename Directory/Url x", "unknown action 'rename' (get, set or unset)"},
        {"get", "give get, set or unset and a KEY"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.arguments);
        const ProcessResult result = Service("config " + test.arguments);
        // Every refusal, whether a bad value, an unknown key or a malformed command, ends with
        // exit code 64.
        EXPECT_EQ(result.exitCode, 64);
        EXPECT_NE(result.err.find(test.error), std::string::npos) << result.err;
    }
    // The hive text is unchanged from the snapshot, so no refused command wrote anything.
    EXPECT_EQ(Hive(), hive);
}
