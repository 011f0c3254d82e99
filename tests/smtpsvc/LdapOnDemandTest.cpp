// The LDAP client is loaded only when the settings name an LDAP server: a message on the LDIF
// directory goes through the product's engine without it, and one on an LDAP server loads the
// LDAP module, whose failures still say why.

#include "tests/sink/SinkTestFixture.h"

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
