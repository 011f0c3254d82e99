// The template files as the engine reads them for each message: a file that changed is read
// afresh, whichever of its stamps the change left as it was.

#include "engine/TemplateFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
class TemplateFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vyr-template-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Writes the file and dates its modification back by `age` seconds.
    std::string Write(const std::string& name, const std::string& bytes, time_t age)
    {
        const std::string path = (m_folder / name).string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        SetModified(path, std::time(nullptr) - age);
        return path;
    }
    static void SetModified(const std::string& path, time_t seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    static std::u16string Read(const std::string& path)
    {
        std::u16string text;
        CTemplateFiles::Read(path, text);
        return text;
    }

    fs::path m_folder;
};

TEST_F(TemplateFiles, AChangedFileIsReadAfresh)
{
    const std::string path = Write("bottom.txt",
                                   "\xEF\xBB\xBF"
                                   "eins \xC3\xA4",
                                   60);
    EXPECT_EQ(Read(path), u"eins \u00e4");
    EXPECT_EQ(Read(path), u"eins \u00e4");

    // Another size.
    Write("bottom.txt",
          "\xEF\xBB\xBF"
          "zwei und drei",
          50);
    EXPECT_EQ(Read(path), u"zwei und drei");
    // The same size, the old modification time put back: the change time still tells.
    struct stat before
    {
    };
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "\xEF\xBB\xBF"
                                                               "vier und fnf";
    SetModified(path, before.st_mtim.tv_sec);
    EXPECT_EQ(Read(path), u"vier und fnf");
    // Another file put in its place by a rename, with the same size and times as the first.
    const std::string other = Write("other.txt",
                                    "\xEF\xBB\xBF"
                                    "acht und elf",
                                    50);
    fs::rename(other, path);
    EXPECT_EQ(Read(path), u"acht und elf");
}

TEST_F(TemplateFiles, AFileJustWrittenIsReadEveryTime)
{
    const std::string path = Write("top.txt", "eins", 0);
    EXPECT_EQ(Read(path), u"eins");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "zwei";
    EXPECT_EQ(Read(path), u"zwei");
}

TEST_F(TemplateFiles, AMissingFileFailsEveryTime)
{
    const std::string path = Write("gone.txt", "eins", 60);
    EXPECT_EQ(Read(path), u"eins");
    fs::remove(path);
    std::u16string text;
    EXPECT_ANY_THROW(CTemplateFiles::Read(path, text));
    EXPECT_ANY_THROW(CTemplateFiles::Read(path, text));
}
} // namespace
