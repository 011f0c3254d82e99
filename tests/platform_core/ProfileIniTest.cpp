/*
 * Tests the INI reading functions against files written into the test's platform root. The cases
 * cover case-insensitive section and key lookup, trimming and quotes, fallbacks, truncation in
 * small buffers, and integers taken from leading digits. They also cover key and section name
 * lists with two zeros at the end, which a caller grows until the whole list fits.
 */
#include "platform/win32/ProfileIni.h"
#include "tests/platform_core/PlatformRoot.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace
{
class ProfileIniTest : public PlatformRootTest
{
protected:
    std::string Write(const std::string& text)
    {
        const std::string path = (Root() / "VYRDisclaimer.ini").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static std::string ReadString(const char* section, const char* key, const char* fallback,
                                  const std::string& file)
    {
        char buffer[260] = {};
        const DWORD length =
            GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, file.c_str());
        // The returned count must equal the copied text's length, without its terminator.
        EXPECT_EQ(length, std::strlen(buffer));
        return buffer;
    }
};

TEST_F(ProfileIniTest, ValuesAreFoundWithoutRegardToCaseAndTrimmed)
{
    // The file mixes a comment line, CRLF and LF endings, blanks around keys and values, a quoted
    // value, and an empty value. It also has a repeat of a key in another case, and a section name
    // with blanks.
    const std::string file = Write("; old settings\r\n"
                                   "[General]\r\n"
                                   "  TextDiscl =  C:\\Templates\\a.txt  \r\n"
                                   "Quoted=\" padded \"\r\n"
                                   "Empty=\r\n"
                                   "textdiscl=second one is ignored\r\n"
                                   "[ Other ]\n"
                                   "Key=other\n");
    // The first occurrence of the key wins, and the blanks around the value are trimmed.
    EXPECT_EQ(ReadString("general", "TEXTDISCL", "default", file), "C:\\Templates\\a.txt");
    // The quotes are removed, but the blanks inside them are kept.
    EXPECT_EQ(ReadString("GENERAL", "Quoted", "", file), " padded ");
    EXPECT_EQ(ReadString("General", "Empty", "default", file), "");
    EXPECT_EQ(ReadString("other", "key", "", file), "other");
    // The fallback is trimmed too, and a null fallback reads as empty.
    EXPECT_EQ(ReadString("General", "Missing", "default  ", file), "default");
    EXPECT_EQ(ReadString("Missing", "Key", nullptr, file), "");
    EXPECT_EQ(ReadString("General", "TextDiscl", "default", (Root() / "none.ini").string()), "default");

    char small[5];
    // A 5-byte buffer takes four characters plus the terminator, and 4 is returned.
    EXPECT_EQ(GetPrivateProfileStringA("General", "TextDiscl", "", small, sizeof small, file.c_str()), 4u);
    EXPECT_STREQ(small, "C:\\T");
}

TEST_F(ProfileIniTest, IntegersComeFromTheLeadingDigits)
{
    const std::string file = Write("[General]\nA=1\nB=0\nC=12abc\nD=abc\nE=\nF= -3\nG=  7 \n");
    const std::vector<std::pair<const char*, UINT>> cases = {
        {"A", 1}, {"B", 0},       {"C", 12}, {"D", 0}, {"E", 99}, {"F", static_cast<UINT>(-3)},
        {"G", 7}, {"Missing", 99}};
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(GetPrivateProfileIntA("general", key, 99, file.c_str()), expected) << key;
    EXPECT_EQ(GetPrivateProfileIntA("General", "A", 5, (Root() / "none.ini").string().c_str()), 5u);
}

// The migration reads the key names of [Containers] into a buffer that grows by 1024 bytes while
// the answer says the list was cut (the result is the size passed minus 2).
TEST_F(ProfileIniTest, KeyListsLongerThanTheBufferAreReadCompletelyByGrowing)
{
    std::string text = "[General]\nUseFilter=1\n[Containers]\n";
    std::vector<std::string> expected;
    for (int i = 0; i < 120; ++i)
    {
        expected.push_back("domain.example/Unit" + std::to_string(i));
        text += expected.back() + "=OU=Unit" + std::to_string(i) + ",DC=domain,DC=example\n";
    }
    const std::string file = Write(text);

    DWORD size = 1024;
    std::vector<char> buffer;
    int reads = 0;
    for (;;)
    {
        buffer.assign(size, '\0');
        const DWORD result =
            GetPrivateProfileStringA("Containers", nullptr, "", buffer.data(), size - 1, file.c_str());
        ++reads;
        if (result < size - 3)
            break;
        EXPECT_EQ(result, size - 3);
        EXPECT_EQ(buffer[size - 3], '\0'); // cut lists still end in two zeros
        EXPECT_EQ(buffer[size - 2], '\0');
        size += 1024;
    }
    EXPECT_GT(reads, 1);
    std::vector<std::string> names;
    // The names are walked string by string until the empty string that ends the list.
    for (const char* name = buffer.data(); *name != '\0'; name += std::strlen(name) + 1)
        names.emplace_back(name);
    EXPECT_EQ(names, expected);

    char value[1024];
    // Key lookup ignores case here as well.
    GetPrivateProfileStringA("Containers", "DOMAIN.EXAMPLE/UNIT7", "", value, sizeof value, file.c_str());
    EXPECT_STREQ(value, "OU=Unit7,DC=domain,DC=example");
}

TEST_F(ProfileIniTest, MissingSectionsGiveEmptyLists)
{
    const std::string file = Write("[General]\nA=1\n");
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileStringA("Containers", nullptr, "", buffer, sizeof buffer, file.c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(GetPrivateProfileStringA("Containers", nullptr, "", buffer, sizeof buffer,
                                       (Root() / "none.ini").string().c_str()),
              0u);
    // A null section lists section names. "General" is 7 characters, and the count of 8 includes
    // its terminator but not the final zero.
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, file.c_str()), 8u);
    EXPECT_STREQ(buffer, "General");
}
} // namespace
