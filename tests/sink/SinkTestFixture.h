#pragma once
// A machine of its own for each test: an empty platform root, and a product folder in a
// temporary folder holding a copy of the sink library and, when asked, an engine library under
// the engine's name. Programs of the build run as child processes with that root.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

// The built files, from the build (compile definitions).
struct BuiltFiles
{
    static constexpr const char* kSink = VYR_SINK_LIBRARY;
    static constexpr const char* kSeo = VYR_SEO_LIBRARY;
    static constexpr const char* kService = VYR_SMTPSVC_PROGRAM;
    static constexpr const char* kReportTool = VYR_REPORT_TOOL;
    static constexpr const char* kEngine = VYR_TEST_ENGINE;
    static constexpr const char* kEngineNull = VYR_TEST_ENGINE_NULL;
    static constexpr const char* kEngineNoExport = VYR_TEST_ENGINE_NO_EXPORT;
};

struct ProcessResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

inline std::size_t CountOccurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class SinkMachineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vyr-sink-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_base = pattern;
        m_root = m_base / "root";
        m_product = m_base / "product";
        std::filesystem::create_directories(m_root);
        std::filesystem::create_directories(m_product);
        setenv("VYR_PLATFORM_ROOT", m_root.c_str(), 1);
        setenv("VYR_PRODUCT_DIR", m_product.c_str(), 1);
        std::filesystem::copy_file(BuiltFiles::kSink, SinkPath());
    }
    void TearDown() override
    {
        unsetenv("VYR_PLATFORM_ROOT");
        unsetenv("VYR_PRODUCT_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_base, ignored);
    }

    std::filesystem::path SinkPath() const { return m_product / "VYRDisclaimerSMTPSink.so"; }
    std::filesystem::path LogPath() const { return m_product / "VYRDisclaimer.log"; }
    std::filesystem::path ReportPath() const { return m_product / "VYRRegistrar.log"; }
    std::filesystem::path Pickup() const { return m_root / "mailroot" / "Pickup"; }
    std::filesystem::path Drop() const { return m_root / "mailroot" / "Drop"; }

    // Puts an engine library beside the sink under the engine's name.
    void InstallEngine(const char* engine = BuiltFiles::kEngine)
    {
        std::filesystem::copy_file(engine, m_product / "VYRDisclaimerProcessor.so",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Runs a command line through the shell with the test's root, capturing its output.
    ProcessResult Run(const std::string& commandLine) const
    {
        const std::filesystem::path out = m_base / "stdout", err = m_base / "stderr";
        const int status =
            std::system(("(" + commandLine + ") >" + out.string() + " 2>" + err.string()).c_str());
        ProcessResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadText(out);
        result.err = ReadText(err);
        return result;
    }
    ProcessResult Service(const std::string& arguments) const
    {
        return Run(std::string(BuiltFiles::kService) + " " + arguments);
    }

    // The SMTP service installed and the sink registered (and so bound), with an engine.
    void InstallServiceWithSink(const char* engine = BuiltFiles::kEngine)
    {
        InstallEngine(engine);
        const ProcessResult installed = Service("install");
        ASSERT_EQ(installed.exitCode, 0) << installed.err;
        const ProcessResult registered = Service("regsvr " + SinkPath().string());
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
    }

    std::filesystem::path m_base;
    std::filesystem::path m_root;
    std::filesystem::path m_product;
};
