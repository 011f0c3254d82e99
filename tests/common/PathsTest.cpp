/*
 * Checks the path helpers with both separator styles. One group splits a path into its directory
 * and last element, in by-reference and by-value forms. Others strip or add one trailing
 * separator, and find the parent of a canonical name whose levels are split by unescaped slashes.
 * The last finds the folder of a loaded module.
 */
#include "common/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Paths, DirectoryPartAndLastElement)
{
    const struct
    {
        const char* path;
        const char* directory;
        const char* last;
    } cases[] = {
        {"", "", ""},
        {"file.txt", "", "file.txt"},
        {"C:\\Templates\\a.txt", "C:\\Templates", "a.txt"},
        {"/opt/vyr/a.txt", "/opt/vyr", "a.txt"},
        {"/opt/vyr/", "/opt/vyr", ""},
        // The last backslash wins over a later slash.
        {"C:\\dir/sub\\x/y.txt", "C:\\dir/sub", "x/y.txt"},
        {"/x", "", "x"},
    };
    // The by-reference and by-value forms must agree on every case.
    for (const auto& c : cases)
    {
        // The separator found belongs to neither part: "/x" gives an empty directory and "x", and
        // a trailing "/" gives an empty last element.
        EXPECT_EQ(c.directory, GetDirectoryPart(c.path)) << c.path;
        EXPECT_EQ(c.directory, GetDirectoryPartByValue(c.path)) << c.path;
        EXPECT_EQ(c.last, GetLastPathElement(c.path)) << c.path;
        EXPECT_EQ(c.last, GetLastPathElementByValue(c.path)) << c.path;
    }
}

TEST(Paths, TrailingSeparators)
{
    const struct
    {
        const char* text;
        const char* stripped;
        const char* added;
    } cases[] = {
        {"", "", ""},
        {"C:\\Trace\\\\", "C:\\Trace\\", "C:\\Trace\\\\"},
        {"/var/log//", "/var/log/", "/var/log//"},
        {"/var/log", "/var/log", "/var/log\\"},
        {"\\", "", "\\"},
    };
    for (const auto& c : cases)
    {
        std::string stripped = c.text;
        // Only one trailing separator is removed, so "C:\Trace\\" keeps one backslash. A separator
        // is added only when the text doesn't already end in either kind, and never to an empty
        // text.
        StripTrailingSlash(stripped);
        EXPECT_EQ(c.stripped, stripped) << c.text;
        std::string added = c.text;
        AddTrailingBackslash(added);
        EXPECT_EQ(c.added, added) << c.text;
    }
    std::string withSlash = "/var/log";
    // The second argument chooses which separator to add.
    AddTrailingBackslash(withSlash, '/');
    EXPECT_EQ("/var/log/", withSlash);
}

TEST(Paths, CanonicalParent)
{
    const struct
    {
        const char* name;
        const char* parent;
    } cases[] = {
        {"", ""},
        {"example.com", ""},
        {"/example.com", ""},
        {"example.com/Sales", "example.com"},
        {"example.com/Sales/Anna", "example.com/Sales"},
        // An escaped slash is part of the name, not a level.
        {"example.com/Sales/R\\/D", "example.com/Sales"},
        {"example.com/Sales\\/Marketing/Anna", "example.com/Sales\\/Marketing"},
        {"example.com\\/Sales", ""},
        {"a\\/b\\/c", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.parent, GetCanonicalParent(c.name)) << c.name;
}

TEST(Paths, ModuleFolderEndsWithSeparator)
{
    // The folder must end in '/' and contain the common_tests binary.
    const std::string folder = GetModuleFolder(VYR_THIS_MODULE);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ('/', folder.back());
    EXPECT_TRUE(std::filesystem::exists(folder + "common_tests"));
    int onTheStack = 0;
    // A stack address belongs to no loaded module, so the folder comes back empty.
    EXPECT_EQ("", GetModuleFolder(&onTheStack));
}
