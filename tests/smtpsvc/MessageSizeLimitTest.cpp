// The service's message size limit as the registry sets it.

#include "platform/smtpsvc/MessageSizeLimit.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/Categorizer.h"
#include "tests/sink/SinkTestFixture.h"

namespace
{
using MessageSizeLimitTest = SinkMachineTest;
} // namespace

TEST_F(MessageSizeLimitTest, TheRegistryValueElseFiftyMegabytes)
{
    EXPECT_EQ(CMessageSizeLimit::Read(), 52428800u); // no settings key at all
    CRegistryKey settings;
    ASSERT_EQ(settings.Create(HKEY_LOCAL_MACHINE, CCategorizer::kSettingsKey), ERROR_SUCCESS);
    EXPECT_EQ(CMessageSizeLimit::Read(), 52428800u);
    ASSERT_EQ(settings.SetDword("MaxMessageSize", 1000), ERROR_SUCCESS);
    EXPECT_EQ(CMessageSizeLimit::Read(), 1000u);
    // Values that cannot be a limit fall back to the default rather than refuse every message.
    ASSERT_EQ(settings.SetDword("MaxMessageSize", 0), ERROR_SUCCESS);
    EXPECT_EQ(CMessageSizeLimit::Read(), 52428800u);
    ASSERT_EQ(settings.SetString("MaxMessageSize", "1000"), ERROR_SUCCESS);
    EXPECT_EQ(CMessageSizeLimit::Read(), 52428800u);
}
