/*
 * Tests CFileVersionInfo in three ways. It reads the version record of a fixture library by path.
 * It reads the record of a loaded module found through an address inside it. It handles files that
 * have no record at all. The checks cover the fixed info, the four product version words, and how
 * FormatVersion renders a chosen number of parts.
 */
#include "common/FileVersionInfo.h"
#include "tests/platform_core/PlatformRoot.h"

#include <dlfcn.h>
#include <fstream>

namespace
{
// The fixture library carries file version 1.6.0.0 and the product version text "1, 6, 0, 0".
TEST(FileVersionInfo, ReadsTheRecordOfABuiltLibraryFromItsPath)
{
    CFileVersionInfo info;
    ASSERT_TRUE(info.Create(VYR_VERSION_FIXTURE));
    EXPECT_EQ(info.FixedInfo().dwSignature, VS_FFI_SIGNATURE);
    const WORD* product = info.ProductVersion();
    EXPECT_EQ(std::vector<WORD>(product, product + 4), (std::vector<WORD>{1, 6, 0, 0}));

    // Part counts below 1 are treated as one part, and counts above 4 as four.
    const std::vector<std::pair<int, std::string>> formats = {
        {-1, "1"}, {0, "1"}, {1, "1"}, {2, "1.6"}, {3, "1.6.0"}, {4, "1.6.0.0"}, {9, "1.6.0.0"}};
    for (const auto& [parts, expected] : formats)
    {
        std::string text;
        info.FormatVersion(text, parts);
        EXPECT_EQ(text, expected) << parts;
    }
    // It appends, without a separator.
    std::string text = "v";
    info.FormatVersion(text, 3);
    info.FormatVersion(text, 2);
    EXPECT_EQ(text, "v1.6.01.6");
}

TEST(FileVersionInfo, ReadsTheProjectVersionOfALoadedModule)
{
    void* library = dlopen(VYR_TEST_COM_SERVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    CFileVersionInfo info;
    // Any address inside the loaded library identifies its module. Here it is an exported
    // function.
    EXPECT_TRUE(info.CreateForModule(dlsym(library, "DllGetClassObject")));
    std::string text;
    info.FormatVersion(text, 4);
    EXPECT_EQ(text, VYR_PROJECT_VERSION_FOUR);
    dlclose(library);
}

TEST(FileVersionInfo, FilesWithoutARecordGiveFalseAndZeros)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path text = folder / "vyr-version-text.txt";
    std::ofstream(text) << "no version here";
    // The first bytes of a real library: an ELF header whose section table lies beyond the end.
    const std::filesystem::path cut = folder / "vyr-version-cut.so";
    {
        // Only the first 256 bytes are copied, so the header survives but the section table it
        // names does not.
        std::ifstream source(VYR_VERSION_FIXTURE, std::ios::binary);
        std::string head(256, '\0');
        source.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(cut, std::ios::binary) << head;
    }
    for (const std::filesystem::path& path : {text, cut, folder / "vyr-version-missing.so"})
    {
        SCOPED_TRACE(path.string());
        CFileVersionInfo info;
        // A successful Create comes first, so the failing one is seen to clear that data and not
        // to keep it.
        ASSERT_TRUE(info.Create(VYR_VERSION_FIXTURE));
        EXPECT_FALSE(info.Create(path.string().c_str())); // clears what the previous Create read
        std::string version;
        info.FormatVersion(version, 4);
        // After a failed Create, FormatVersion still writes four parts, all zero, and
        // ProductVersion stays readable.
        EXPECT_EQ(version, "0.0.0.0");
        EXPECT_EQ(info.ProductVersion()[0], 0);
    }
    // The missing path was never created, so only the two written files are removed.
    std::filesystem::remove(text);
    std::filesystem::remove(cut);
}
} // namespace
