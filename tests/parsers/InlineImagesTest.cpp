// The inline image collector over real template folders and image files.

#include "common/Parser.h"
#include "engine/InlineImagesProcessor.h"
#include "tests/common/TempFolder.h"
#include "tests/parsers/TestSender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// A 1x1 transparent GIF.
const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04,
                              0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                              0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

void WriteImage(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kGif), sizeof(kGif));
}

std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    for (const char16_t c : text)
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::vector<std::pair<std::string, std::string>> Pairs(const CInlineImagesProcessor& processor)
{
    CInlineImagePairs images;
    processor.GetImages(images);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [path, id] : images)
        pairs.emplace_back(Narrow(path), Narrow(id));
    return pairs;
}

// The file name in lower case, as the reference names it.
std::string ContentIdOf(const std::string& file)
{
    std::string name = fs::path(file).filename().string();
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Runs with the current folder set to a folder of the test, as the service process has one.
class CurrentFolder
{
public:
    explicit CurrentFolder(const fs::path& folder) : m_previous(fs::current_path())
    {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(m_previous); }

private:
    fs::path m_previous;
};

class InlineImages : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name :
             {"logo.gif", "banner.png", "a.gif", "b.gif", "ab", "host/logo.gif", "images/LOGO.GIF"})
            WriteImage(m_templates.Path() / name);
    }

    std::string Folder() const { return m_templates.Path().string(); }

    TempFolder m_templates;
};

TEST_F(InlineImages, RewritesReferencesToLocalFiles)
{
    struct Case
    {
        const char* html;
        const char* rewritten;
        const char* file; // the pair's file below the template folder; empty: no pair
    };
    const Case cases[] = {
        {"<IMG SRC=\"Logo.GIF\">", "<IMG SRC=\"cid:logo.gif\">", "logo.gif"},
        {"<img src='banner.png' alt='x'>", "<img src=\"cid:banner.png\" alt='x'>", "banner.png"},
        {"<img src=logo.gif alt=x>", "<img src=\"cid:logo.gif\"alt=x>", "logo.gif"},
        {"<img src=\" logo.gif \">", "<img src=\"cid:logo.gif\">", "logo.gif"},
        {"< img\tborder=0 src \r\n \n= \r\n'logo.gif'>", "< img\tborder=0 src \r\n \n=\"cid:logo.gif\">",
         "logo.gif"},
        {"<img src=\"https://host/logo.gif\">", "<img src=\"cid:logo.gif\">", "host/logo.gif"},
        {"<img src=\"Images\\Logo.gif\">", "<img src=\"cid:logo.gif\">", "images/LOGO.GIF"},
        {"<img src=\"a.gif\" lowsrc=\"b.gif\">", "<img src=\"a.gif\" lowsrc=\"cid:b.gif\">", "b.gif"},
        // A tag that is not closed before the next one is read up to the next ">".
        {"<img src=\"missing.gif\" <img src=\"a.gif\">", "<img src=\"missing.gif\" <img src=\"cid:a.gif\">",
         "a.gif"},
        // Left alone: an unquoted value ending in ">" runs to the next blank, a blank before
        // "=", a line break without a blank before it, web images, values under three
        // characters, missing files, a ">" before "src", quotes that never close.
        {"<img src=logo.gif> Text", nullptr, ""},
        {"<img src=logo.gif>", nullptr, ""},
        {"<img src = \"logo.gif\">", nullptr, ""},
        {"<img src\r\n=\"logo.gif\">", nullptr, ""},
        {"<img src=\"HTTP://host/logo.gif\">", nullptr, ""},
        {"<img src=\"ab\">", nullptr, ""},
        {"<img src=\"missing.gif\">", nullptr, ""},
        {"<img alt=\">\" src=\"logo.gif\">", nullptr, ""},
        {"<img src=\"logo.gif>", nullptr, ""},
        {"<p>Kein Bild</p>", nullptr, ""},
    };
    for (const Case& c : cases)
    {
        CInlineImagesProcessor processor;
        const std::u16string html = Wide(c.html);
        EXPECT_EQ(Narrow(processor.ProcessInlineImages(Folder(), html)), c.rewritten ? c.rewritten : c.html);
        if (*c.file)
            EXPECT_EQ(Pairs(processor), (std::vector<std::pair<std::string, std::string>>{
                                            {(m_templates.Path() / c.file).string(), ContentIdOf(c.file)}}))
                << c.html;
        else
            EXPECT_TRUE(Pairs(processor).empty()) << c.html;
    }
}

TEST_F(InlineImages, ContentIdsStayUniqueOverTheMessage)
{
    const TempFolder topFolder;
    WriteImage(topFolder.Path() / "Logo.gif");
    WriteImage(topFolder.Path() / "logo");

    CInlineImagesProcessor processor;
    processor.ProcessInlineImages(Folder() + "/", u"<img src=\"logo.gif\"><img src=\"LOGO.GIF\">");
    const std::u16string top = processor.ProcessInlineImages(
        topFolder.Path().string(), u"<img src=logo.gif ><img src=logo ><img src=logo >");

    const auto pairs = Pairs(processor);
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[0], std::make_pair((m_templates.Path() / "logo.gif").string(), std::string("logo.gif")));
    EXPECT_EQ(pairs[1].first, (m_templates.Path() / "logo.gif").string());
    EXPECT_TRUE(std::regex_match(pairs[1].second, std::regex("logo[0-9]+\\.gif"))) << pairs[1].second;
    EXPECT_EQ(pairs[2].first, (topFolder.Path() / "Logo.gif").string());
    EXPECT_TRUE(std::regex_match(pairs[2].second, std::regex("logo[0-9]+[0-9]*\\.gif"))) << pairs[2].second;
    EXPECT_NE(pairs[2].second, pairs[1].second);
    EXPECT_EQ(pairs[3], std::make_pair((topFolder.Path() / "logo").string(), std::string("logo")));
    EXPECT_TRUE(std::regex_match(pairs[4].second, std::regex("logo[0-9]+\\."))) << pairs[4].second;
    EXPECT_EQ(Narrow(top), "<img src=\"cid:" + pairs[2].second +
                               "\"><img src=\"cid:logo\"><img src=\"cid:" + pairs[4].second + "\">");
}

TEST_F(InlineImages, ValuesAreLookedForInTheCurrentFolderFirst)
{
    const TempFolder serviceFolder;
    WriteImage(serviceFolder.Path() / "c:" / "images" / "Logo.GIF");
    WriteImage(serviceFolder.Path() / "banner.png");
    const CurrentFolder current(serviceFolder.Path());

    CInlineImagesProcessor processor;
    EXPECT_EQ(processor.ProcessInlineImages(
                  Folder(), u"<img src=\"file:///C:/Images/logo.gif\"><img src=\"banner.png\">"),
              u"<img src=\"cid:logo.gif\"><img src=\"cid:banner.png\">");
    // An empty folder leaves only the current folder; the template folder's a.gif is not found.
    EXPECT_EQ(processor.ProcessInlineImages("", u"<img src=\"a.gif\">"), u"<img src=\"a.gif\">");
    EXPECT_EQ(Pairs(processor), (std::vector<std::pair<std::string, std::string>>{
                                    {"c:/images/Logo.GIF", "logo.gif"}, {"banner.png", "banner.png"}}));
}

TEST_F(InlineImages, ValuesFilledInAfterTheImagePassAreNeverCollected)
{
    WriteImage(m_templates.Path() / "secret.txt");
    const CTestSender sender(CLdifAttributes{{"info", "<img src=\"secret.txt\"><img src=\"/etc/passwd\">"}});

    // The order the HTML insertion follows: images of the template text first, then the fill.
    CInlineImagesProcessor processor;
    const std::u16string withImages =
        processor.ProcessInlineImages(Folder(), u"<img src=\"logo.gif\"><p>%%ANMERKUNG%%</p>");
    CParser parser;
    parser.SetSenderData(&sender.Data());
    EXPECT_EQ(parser.Parse(withImages),
              u"<img src=\"cid:logo.gif\"><p><img src=\"secret.txt\"><img src=\"/etc/passwd\"></p>");
    EXPECT_EQ(Pairs(processor).size(), 1u);
}

TEST_F(InlineImages, UnclosedTagsAreReadOnce)
{
    std::u16string html;
    for (int i = 0; i < 20000; ++i)
        html += u"<img src=x ";
    html += u"<img src=\"logo.gif\"> <img src=\"a.gif\" ";
    for (int i = 0; i < 20000; ++i)
        html += u"<img src=a.gif>";
    CInlineImagesProcessor processor;
    const std::u16string result = processor.ProcessInlineImages(Folder(), html);
    // The first run ends at the last src= before its ">"; in the second, src="a.gif" is followed
    // by an unquoted src= before the ">", whose value runs to the next blank. Only logo.gif is
    // rewritten.
    EXPECT_EQ(result.size(), html.size() + 4);
    const auto pairs = Pairs(processor);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second, "logo.gif");
}

TEST(FindPathIgnoringCase, FindsPathsAsWindowsWould)
{
    const TempFolder root;
    WriteImage(root.Path() / "Bilder" / "Logo.GIF");
    WriteImage(root.Path() / "Bilder" / "exact.gif");
    WriteImage(root.Path() / "Bilder" / "EXACT.GIF");
    WriteImage(root.Path() / "Gr\xC3\xBCn.gif"); // "Grün.gif": the file system's names are UTF-8
    const std::string base = root.Path().string();
    struct Case
    {
        std::string path;
        std::string found;
    };
    const Case cases[] = {
        {base + "\\bilder\\logo.gif", base + "/Bilder/Logo.GIF"},
        {base + "/Bilder//Logo.GIF", base + "/Bilder/Logo.GIF"},
        {base + "\\BILDER\\exact.gif", base + "/Bilder/exact.gif"}, // the exact name first
        {base + "\\BILDER\\Exact.gif", base + "/Bilder/EXACT.GIF"}, // then the first in byte order
        {base + "\\GR\xDCN.GIF", base + "/Gr\xFCn.gif"},            // paths of the system code page
        {base + "\\bilder\\", base + "/Bilder"},                    // a folder counts
        {base + "\\bilder\\missing.gif", ""},
        {base + "\\bilder\\logo.gif\\x", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FindPathIgnoringCase(c.path), c.found) << c.path;
        EXPECT_EQ(FileExists(c.path), !c.found.empty()) << c.path;
    }
}

TEST(PathParts, CutAtTheLastSeparatorAndDot)
{
    EXPECT_EQ(GetPathFileName(u"c:\\a/b\\logo.gif"), u"logo.gif");
    EXPECT_EQ(GetPathFileName(u"a/b/logo.gif"), u"logo.gif");
    EXPECT_EQ(GetPathFileName(u"logo.gif"), u"logo.gif");
    EXPECT_EQ(GetPathFileTitle(u"x.y\\logo.v2.gif"), u"logo.v2");
    EXPECT_EQ(GetPathFileTitle(u"x.y\\logo"), u"logo");
    EXPECT_EQ(GetPathExtension(u"logo.v2.gif"), u"gif");
    EXPECT_EQ(GetPathExtension(u"logo"), u"");
}
} // namespace
