/*
 * A gtest fixture whose SetUp makes a fresh directory and exports it as VYR_PLATFORM_ROOT for the
 * code under test. TearDown unsets it and deletes the tree.
 */
#pragma once
// Every test gets a platform root of its own (registry hives and all), removed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class PlatformRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vyr-platform-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place. If it fails, the assertion ends SetUp before the
        // variable is set.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        setenv("VYR_PLATFORM_ROOT", m_root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VYR_PLATFORM_ROOT");
        std::error_code ignored;
        // Removal errors are ignored so that cleanup never fails a test.
        std::filesystem::remove_all(m_root, ignored);
    }

    const std::filesystem::path& Root() const { return m_root; }
    std::filesystem::path MachineHive() const { return m_root / "registry" / "machine.reg"; }

private:
    std::filesystem::path m_root;
};
