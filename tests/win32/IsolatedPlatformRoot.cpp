// Gives the test program a platform root of its own, empty, so that the system code page and
// every other platform setting are the defaults and no machine's real settings leak in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
class IsolatedPlatformRoot : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vyr-root-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            FAIL() << "cannot create a platform root";
        m_root = pattern;
        setenv("VYR_PLATFORM_ROOT", m_root.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
};

[[maybe_unused]] ::testing::Environment* const g_root =
    ::testing::AddGlobalTestEnvironment(new IsolatedPlatformRoot);
} // namespace
