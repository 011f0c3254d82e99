/*
 * Pins the byte format of CVYRMemoryArchive and how its buffer behaves. A value is stored as a
 * 32-bit little-endian size followed by its bytes. A string is stored as a marker byte, a 32-bit
 * length and its characters. Reads past the end or against bad data fail without touching their
 * target. Loading goes through a real file by way of LoadBytes. Saving must put a new file in the
 * old one's place, keeping its mode and any link, and leave no temporary file. Other tests check
 * how CStrVector bounds a claimed count and how the buffer grows.
 */
#include "ArchiveBytes.h"

#include "common/StrVector.h"
#include "common/VYRMemoryArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{
// Binary read of the whole file, so the saved bytes are compared exactly.
std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Counts every entry, subfolders included, so a stray temporary file or folder shows.
int FilesIn(const std::filesystem::path& folder)
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

// Every form once, as a file written on any platform holds them.
const Bytes kAllForms = {
    0x01, 0x00, 0x00, 0x00, 0xFF,                                           // byte value
    0x04, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12,                         // 32-bit value
    0x08, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // 64-bit value
    0x01, 0x03, 0x00, 0x00, 0x00, 'M',  0xFC, 'h',                          // string
    0x01, 0x00, 0x00, 0x00, 0x00,                                           // empty string
};
} // namespace

TEST(MemoryArchive, WritesEveryFormByteExact)
{
    CVYRMemoryArchive archive;
    // WriteByte keeps only the low byte of 0x1FF, which is stored as 0xFF. WriteInt64(-2) is
    // stored as two's complement: 0xFE followed by seven 0xFF. Each writer returns the archive, so
    // the calls chain.
    archive.WriteByte(0x1FF)
        .WriteDword(0x12345678)
        .WriteInt64(-2)
        .WriteString("M\xFCh")
        .WriteString(std::string());
    EXPECT_EQ(kAllForms, BytesOf(archive));
}

TEST(MemoryArchive, ReadsEveryFormBack)
{
    CVYRMemoryArchive archive;
    ASSERT_TRUE(LoadBytes(archive, kAllForms));
    BYTE flag = 0;
    DWORD number = 0;
    LONGLONG time = 0;
    std::string text;
    std::string empty = "unchanged";
    // Reads must follow the order of the writes, since nothing in the bytes names a value.
    archive.ReadValue(flag).ReadValue(number).ReadValue(time).ReadString(text).ReadString(empty);
    EXPECT_EQ(0xFF, flag);
    EXPECT_EQ(0x12345678u, number);
    EXPECT_EQ(-2, time);
    EXPECT_EQ("M\xFCh", text);
    // A stored empty string has length 0 and leaves the target as it was.
    EXPECT_EQ("unchanged", empty);
    EXPECT_EQ(0u, archive.GetRemaining());

    // Past the end every read fails quietly and changes nothing.
    archive.ReadValue(number).ReadString(text);
    EXPECT_EQ(0x12345678u, number);
    EXPECT_EQ("M\xFCh", text);
}

TEST(MemoryArchive, ValueReadsIntoFields)
{
    const struct
    {
        const char* name;
        Bytes stored;
        DWORD expected;
        DWORD position; // where the cursor stands afterwards
    } cases[] = {
        // A byte value replaces only the lowest byte of a wider field.
        {"byte into dword", {0x01, 0, 0, 0, 0x42}, 0xAABBCC42, 5},
        {"fewer than four bytes", {0x04, 0, 0}, 0xAABBCCDD, 0},
        {"size zero", {0x00, 0, 0, 0, 0x11}, 0xAABBCCDD, 4},
        {"negative size", {0xFF, 0xFF, 0xFF, 0xFF, 0x11}, 0xAABBCCDD, 4},
        {"size beyond the data", {0x04, 0, 0, 0, 0x11, 0x22}, 0xAABBCCDD, 4},
        // Larger than the field: the field stays, the value is passed over.
        {"wider than the field", {0x08, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 0xAABBCCDD, 12},
    };
    for (const auto& c : cases)
    {
        CVYRMemoryArchive archive;
        LoadBytes(archive, c.stored);
        DWORD field = 0xAABBCCDD;
        archive.ReadValue(field);
        EXPECT_EQ(c.expected, field) << c.name;
        // The position shows how far a failed read advanced. A size that can't be read leaves the
        // cursor at 0. A zero, negative or too large size leaves it after the four size bytes. A
        // value wider than the field is skipped whole, to 4 + 8 = 12.
        EXPECT_EQ(c.position, archive.GetPosition()) << c.name;
    }
}

TEST(MemoryArchive, ValueWiderThanFieldKeepsNextValueInStep)
{
    CVYRMemoryArchive writer;
    writer.WriteInt64(0x1122334455667788).WriteDword(7);
    CVYRMemoryArchive archive;
    ASSERT_TRUE(LoadBytes(archive, BytesOf(writer)));
    BYTE flag = 0x5A;
    DWORD next = 0;
    // The BYTE field can't take the eight-byte value, so it keeps 0x5A. The cursor still passes
    // the whole value, and the next DWORD reads as 7.
    archive.ReadValue(flag).ReadValue(next);
    EXPECT_EQ(0x5A, flag);
    EXPECT_EQ(7u, next);
}

TEST(MemoryArchive, StringReads)
{
    const struct
    {
        const char* name;
        Bytes stored;
        std::string expected;
        DWORD position;
    } cases[] = {
        {"zero byte inside", {0x01, 0x05, 0, 0, 0, 'a', 'b', 0, 'c', 'd'}, "ab", 10},
        {"wrong marker", {0x02, 0x01, 0, 0, 0, 'x'}, "old", 1},
        {"no marker", {}, "old", 0},
        {"length missing", {0x01, 0x01}, "old", 1},
        {"length beyond the data", {0x01, 0x09, 0, 0, 0, 'x'}, "old", 5},
        {"length of 2^31 - 1", {0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'x'}, "old", 5},
        {"negative length", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}, "old", 5},
    };
    for (const auto& c : cases)
    {
        CVYRMemoryArchive archive;
        LoadBytes(archive, c.stored);
        std::string text = "old";
        archive.ReadString(text);
        EXPECT_EQ(c.expected, text) << c.name;
        // Only a whole string moves the cursor to its end, 10 in the first case, where the text
        // stops at the zero byte. A wrong marker or a missing length stops at 1. A length the rest
        // can't supply, including 2^31 - 1 and a negative one, stops after the five header bytes.
        EXPECT_EQ(c.position, archive.GetPosition()) << c.name;
    }
}

TEST(MemoryArchive, ClaimOf2Pow31StringsReadsNothing)
{
    // Counts are read as signed: 2^31 is negative, 2^31 - 1 is more than any file holds.
    for (DWORD claimed : {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    {
        CVYRMemoryArchive writer;
        // A count followed by a single string stands for a list whose count claims far more
        // strings than follow.
        writer.WriteDword(claimed).WriteString("only one");
        CVYRMemoryArchive archive;
        ASSERT_TRUE(LoadBytes(archive, BytesOf(writer)));
        CStrVector<0> list(std::vector<std::string>{"kept"});
        list.Read(archive);
        // Whatever the claim, the list holds at most one entry. A capacity under 16 shows no room
        // was reserved for the claimed count.
        EXPECT_LE(list.size(), 1u) << claimed;
        EXPECT_LT(list.capacity(), 16u) << claimed;
    }
    CVYRMemoryArchive archive;
    ASSERT_TRUE(LoadBytes(archive, Bytes(20, 0)));
    EXPECT_TRUE(archive.CanHold(4, CVYRMemoryArchive::kMinStringBytes));
    // Twenty bytes fit 4 but not 5 strings, so kMinStringBytes is 5, the marker byte plus the four
    // length bytes. The all-ones count shows the product must not wrap around to a small number.
    EXPECT_FALSE(archive.CanHold(5, CVYRMemoryArchive::kMinStringBytes));
    EXPECT_FALSE(archive.CanHold(0xFFFFFFFFFFFFFFFFull, 1));
}

TEST(MemoryBuffer, GrowsLinearlyAndAlsoWhenExactlyFull)
{
    CVYRMemoryBuffer buffer;
    const Bytes bytes(1000, 0x33);
    buffer.Write(bytes.data(), 100);
    // The first write of 100 bytes allocates one step of 256.
    EXPECT_EQ(256u, buffer.GetCapacity());
    // Filling the remaining capacity exactly grows the buffer.
    buffer.Write(bytes.data(), 156);
    EXPECT_EQ(512u, buffer.GetCapacity());
    EXPECT_EQ(256u, buffer.GetSize());
    // A write larger than the step grows by the write's size.
    buffer.Write(bytes.data(), 1000);
    // 512 + 1000 = 1512.
    EXPECT_EQ(1512u, buffer.GetCapacity());
    EXPECT_EQ(1256u, buffer.GetSize());
    EXPECT_EQ(0x33, buffer.GetData()[1255]);

    // Free releases the storage and resets both counters, so the buffer looks as if it had never
    // been written.
    buffer.Free();
    EXPECT_EQ(nullptr, buffer.GetData());
    EXPECT_EQ(0u, buffer.GetCapacity());
    EXPECT_EQ(0u, buffer.GetSize());
}

TEST(MemoryBuffer, ReadsUpToTheEndExactly)
{
    CVYRMemoryArchive buffer;
    ASSERT_TRUE(LoadBytes(buffer, {1, 2, 3}));
    BYTE target[4] = {9, 9, 9, 9};
    // A read asking for more than remains fails whole: no byte is copied and the cursor stays at
    // 0.
    EXPECT_FALSE(buffer.Read(target, 4));
    EXPECT_EQ(0u, buffer.GetPosition());
    EXPECT_EQ(9, target[0]);
    EXPECT_TRUE(buffer.Read(target, 3));
    EXPECT_EQ(3, target[2]);
    // After all three bytes are read, even a one-byte read fails.
    EXPECT_FALSE(buffer.Read(target, 1));
}

TEST(MemoryBuffer, LoadFromFile)
{
    CVYRMemoryArchive buffer;
    // An empty file loads successfully as an empty buffer.
    ASSERT_TRUE(LoadBytes(buffer, {}));
    EXPECT_EQ(0u, buffer.GetSize());
    BYTE byte = 0;
    EXPECT_FALSE(buffer.Read(&byte, 1));

    TempFolder folder;
    EXPECT_FALSE(buffer.LoadFromFile(folder.File("missing.dat")));
    // Loading a folder fails, just as loading a missing file does.
    EXPECT_FALSE(buffer.LoadFromFile(folder.Path().string()));

    // Loading replaces what the buffer held.
    ASSERT_TRUE(LoadBytes(buffer, {7, 8}));
    ASSERT_TRUE(LoadBytes(buffer, {5}));
    EXPECT_EQ(Bytes{5}, BytesOf(buffer));
}

TEST(MemoryBuffer, SaveReplacesTheFileWhole)
{
    TempFolder folder;
    const std::string path = folder.File("VYRDisclaimer.dat");
    std::ofstream(path, std::ios::binary) << "old rules";
    // A mode of 0640 lets the check below see that the saved file kept the old file's permissions.
    chmod(path.c_str(), 0640);
    // A reader that has the old file open keeps reading the old file whole: the new one is
    // put in its place, not written over it.
    std::ifstream reader(path, std::ios::binary);

    CVYRMemoryArchive archive;
    archive.WriteString("new");
    ASSERT_TRUE(archive.SaveToFile(path));

    // Marker 0x01, length 3 as four little-endian bytes, then "new": eight bytes in all. The
    // explicit length keeps the zero bytes in the expected string.
    EXPECT_EQ(std::string("\x01\x03\0\0\0new", 8), Contents(path));
    std::ostringstream seenByReader;
    seenByReader << reader.rdbuf();
    EXPECT_EQ("old rules", seenByReader.str());
    struct stat status
    {
    };
    ASSERT_EQ(0, stat(path.c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 07777);
    // No temporary file is left behind.
    EXPECT_EQ(1, FilesIn(folder.Path()));

    CVYRMemoryArchive empty;
    // Saving an empty archive still replaces the file, which ends up empty.
    ASSERT_TRUE(empty.SaveToFile(path));
    EXPECT_EQ("", Contents(path));
}

TEST(MemoryBuffer, SaveThroughLinkKeepsTheLink)
{
    TempFolder folder;
    const std::string target = folder.File("real.dat");
    const std::string link = folder.File("link.dat");
    std::ofstream(target) << "old";
    std::filesystem::create_symlink(target, link);
    CVYRMemoryArchive archive;
    archive.WriteDword(1);
    ASSERT_TRUE(archive.SaveToFile(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The 4-byte size and the 4-byte value of WriteDword(1) land in the link's target, and the
    // link itself stays a link.
    EXPECT_EQ(8u, std::filesystem::file_size(target));
}

TEST(MemoryBuffer, FailedSaveReportsFalseAndLeavesNothing)
{
    TempFolder folder;
    CVYRMemoryArchive archive;
    archive.WriteDword(1);
    EXPECT_FALSE(archive.SaveToFile(folder.File("no/such/folder/rules.dat")));
    // A folder in the way: the rename fails, the temporary file goes again.
    std::filesystem::create_directory(folder.File("rules.dat"));
    EXPECT_FALSE(archive.SaveToFile(folder.File("rules.dat")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("rules.dat")));
    // The folder that blocked the rename is the only entry left.
    EXPECT_EQ(1, FilesIn(folder.Path()));
}

TEST(MemoryBuffer, SavedFileLoadsBack)
{
    TempFolder folder;
    CVYRMemoryArchive archive;
    // The patterned bytes run to 70000, far past one growth step, so any shifted or dropped byte
    // breaks the comparison.
    Bytes large(70000);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<BYTE>(i * 7);
    archive.Write(large.data(), static_cast<DWORD>(large.size()));
    ASSERT_TRUE(archive.SaveToFile(folder.File("big.dat")));
    CVYRMemoryArchive loaded;
    ASSERT_TRUE(loaded.LoadFromFile(folder.File("big.dat")));
    EXPECT_EQ(large, BytesOf(loaded));
}
