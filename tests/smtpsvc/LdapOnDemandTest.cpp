// The LDAP client is loaded only when the settings name an LDAP server: a message on the LDIF
// directory goes through the product's engine without it, and one on an LDAP server loads the
// LDAP module, whose failures still say why. A directory given up by one process is given up for
// the others too.

#include "tests/common/CountLines.h"
#include "tests/directory/FullListener.h"
#include "tests/sink/SinkTestFixture.h"

#include <sstream>

namespace
{
namespace fs = std::filesystem;

class LdapOnDemandTest : public SinkMachineTest
{
protected:
    void SetUp() override
    {
        SinkMachineTest::SetUp();
        const fs::path built = VYR_BUILT_PRODUCT_DIR;
        for (const char* file : {"VYRCdo.so", "VYRLdap.so"})
            fs::copy_file(built / file, m_product / file);
        fs::copy(built / "Directory", m_product / "Directory", fs::copy_options::recursive);
        fs::copy(VYR_SOURCE_DIR "/examples/Templates", m_product / "Templates", fs::copy_options::recursive);
        InstallServiceWithSink((built / "VYRDisclaimerProcessor.so").c_str());
        ASSERT_EQ(Run(std::string(VYR_MAKE_EXAMPLE_RULES) + " " + (m_product / "VYRDisclaimer.dat").string() +
                      " " + m_product.string())
                      .exitCode,
                  0);
    }

    // The message through submit, with the dynamic loader's list of the files it loads.
    ProcessResult SubmitTracingLoads()
    {
        return Run("LD_DEBUG=files " + std::string(BuiltFiles::kService) +
                   " submit --input " VYR_SOURCE_DIR "/examples/mail/01-plain-text.eml");
    }
};
} // namespace

TEST_F(LdapOnDemandTest, TheLdapClientLoadsOnlyForAnLdapDirectory)
{
    const ProcessResult ldif = SubmitTracingLoads();
    EXPECT_EQ(ldif.exitCode, 0) << ldif.err;
    EXPECT_NE(ldif.err.find("VYRDisclaimerProcessor.so"), std::string::npos);
    EXPECT_EQ(ldif.err.find("VYRLdap.so"), std::string::npos);
    EXPECT_EQ(ldif.err.find("libldap"), std::string::npos);
    EXPECT_NE(ldif.out.find("[Externe Nachricht von Firma GmbH]"), std::string::npos) << ldif.out;

    // Port 9 of the loopback: nothing answers there.
    ASSERT_EQ(Service("config set Directory/Url ldap://127.0.0.1:9").exitCode, 0);
    const ProcessResult ldap = SubmitTracingLoads();
    EXPECT_EQ(ldap.exitCode, 0) << ldap.err;
    EXPECT_NE(ldap.err.find("VYRLdap.so"), std::string::npos);
    EXPECT_NE(ldap.err.find("libldap"), std::string::npos);
    EXPECT_NE(ldap.err.find("Directory ldap://127.0.0.1:9: connect failed"), std::string::npos) << ldap.err;
    EXPECT_EQ(ldap.out.rfind("From: Max Muster <max.muster@firma.local>", 0), 0u) << ldap.out;
}

TEST_F(LdapOnDemandTest, SubmitProcessesShareTheHoldOffOfADirectoryWithoutAnswer)
{
    const CFullListener silent;
    for (const std::string& setting :
         {"Directory/Url " + silent.Url(), std::string("Directory/BindMethod anonymous"),
          std::string("Directory/TimeoutSeconds 1"), std::string("Directory/HoldOffSeconds 3600")})
        ASSERT_EQ(Service("config set " + setting).exitCode, 0) << setting;
    const ProcessResult first = SubmitTracingLoads();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(CountLines(first.err, "Directory " + silent.Url() + ": connect failed: no answer within 1 s"),
              1)
        << first.err;
    EXPECT_EQ(CountLines(first.err, "given up"), 1) << first.err;

    // A process of its own: it fails at once, and says why, once on standard error and in the log.
    const ProcessResult second = SubmitTracingLoads();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out.rfind("From: Max Muster <max.muster@firma.local>", 0), 0u) << second.out;
    const std::string heldOff = "Directory " + silent.Url() + " is held off until ";
    EXPECT_EQ(CountLines(second.err, heldOff), 1) << second.err;
    EXPECT_EQ(CountLines(second.err, "connect failed"), 1) << second.err;
    const std::string log = ReadText(LogPath());
    EXPECT_EQ(CountLines(log, heldOff), 1) << log;
    EXPECT_EQ(CountLines(log, "last error: connect failed: no answer within 1 s"), 1) << log;
}
