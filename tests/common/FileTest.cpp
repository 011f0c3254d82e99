/*
 * Exercises the file wrappers in a temporary folder. CVYRFileWrite is tried with each creation
 * disposition, and CVYRFileRead is checked for size, reads and failures. GetLastError is checked
 * after each failed open, so the wrappers must leave the system error of that open in place.
 */
#include "TempFolder.h"

#include "common/VYRFileRead.h"
#include "common/VYRFileWrite.h"
#include "platform/win32/SystemMessage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
// Reads the whole file in binary mode, so no line-end translation alters the bytes compared.
std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void Put(const std::string& path, const std::string& contents)
{
    // The temporary stream is flushed and closed at the end of the statement, before the file is
    // opened again.
    std::ofstream(path, std::ios::binary) << contents;
}
} // namespace

TEST(FileWrite, CreationDispositions)
{
    TempFolder folder;
    const std::string path = folder.File("out.eml");
    {
        // Each wrapper lives in its own block, so it is destroyed before Contents reads the file
        // or the next disposition opens it.
        CVYRFileWrite missing(path, FILE_SHARE_READ, OPEN_EXISTING);
        EXPECT_FALSE(missing.IsValid());
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    }
    {
        CVYRFileWrite created(path, FILE_SHARE_READ, CREATE_ALWAYS);
        ASSERT_TRUE(created.IsValid());
        EXPECT_TRUE(created.Write("first version", 13));
    }
    EXPECT_EQ("first version", Contents(path));
    {
        CVYRFileWrite replaced(path, FILE_SHARE_READ, CREATE_ALWAYS);
        EXPECT_TRUE(replaced.Write("second", 6));
    }
    EXPECT_EQ("second", Contents(path));
    {
        CVYRFileWrite exclusive(path, FILE_SHARE_READ, CREATE_NEW);
        EXPECT_FALSE(exclusive.IsValid());
        EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
    }
    // A missing parent folder is expected to report ERROR_FILE_NOT_FOUND, and Write on the invalid
    // wrapper returns false.
    CVYRFileWrite inMissingFolder(folder.File("no/such/out.eml"), FILE_SHARE_READ, CREATE_ALWAYS);
    EXPECT_FALSE(inMissingFolder.IsValid());
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(inMissingFolder.Write("x", 1));
}

TEST(FileRead, ReadsSizeAndBytes)
{
    TempFolder folder;
    const std::string path = folder.File("in.dat");
    Put(path, "0123456789");
    CVYRFileRead file(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(file.IsValid());
    EXPECT_EQ(10u, file.GetSize());
    char buffer[8] = {};
    ASSERT_TRUE(file.Read(buffer, 4));
    EXPECT_EQ("0123", std::string(buffer, 4));
    // A read that reaches the end succeeds with what is there, as ReadFile does.
    EXPECT_TRUE(file.Read(buffer, 8));
    // Only 6 of the 8 requested bytes remain, so just those are compared; the rest of the buffer
    // holds older data.
    EXPECT_EQ("456789", std::string(buffer, 6));
}

TEST(FileRead, FailuresLeaveHandleInvalid)
{
    TempFolder folder;
    CVYRFileRead missing(folder.File("missing.txt"), FILE_SHARE_READ);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    // An invalid wrapper reports 0xFFFFFFFF as its size, the value GetFileSize returns on failure.
    EXPECT_EQ(0xFFFFFFFFu, missing.GetSize());
    char byte = 0;
    EXPECT_FALSE(missing.Read(&byte, 1));

    // Opening the folder itself as a file must fail with ERROR_ACCESS_DENIED.
    CVYRFileRead folderItself(folder.Path().string(), FILE_SHARE_READ);
    EXPECT_FALSE(folderItself.IsValid());
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}
