/*
 * Checks CStrVector through what it does in public: splitting text into trimmed tokens, joining,
 * lookup without regard to case, its archive form, and how Read copes with damaged counts. The
 * table-driven tests start each case from a list that already holds "old". The expected lists
 * never contain that element, so they also show whether an operation replaces earlier content or
 * keeps it. Archive bytes go into and come out of a memory archive through BytesOf and LoadBytes.
 */
#include "common/StrVector.h"
#include "ArchiveBytes.h"

#include "common/VYRMemoryArchive.h"

#include <gtest/gtest.h>

using Strings = std::vector<std::string>;

TEST(StrVector, SplitTrimsTokensAndDropsEmptyOnes)
{
    const struct
    {
        const char* text;
        const char* separators;
        Strings tokens;
    } cases[] = {
        {"a.doc; ;b.pdf ;", ";", {"a.doc", "b.pdf"}},
        {"", ";", {}},
        {";;;", ";", {}},
        {"  ;\t; ", ";", {}},
        {" first value \tsecond\t\t third ", "\t", {"first value", "second", "third"}},
        {"one,two;three", ",;", {"one", "two", "three"}},
        {"M\xFCller \xC4rger", ";", {"M\xFCller \xC4rger"}},
    };
    for (const auto& c : cases)
    {
        CStrVector<0> vector;
        // The seed element appears in no expected list, so every case also requires Split to drop
        // what the list held before.
        vector.push_back("old");
        vector.Split(c.text, c.separators);
        // The cast views the object as a plain Strings reference, so gtest can compare it with the
        // expected list and print both on a mismatch; the text names the failing case.
        EXPECT_EQ(c.tokens, static_cast<const Strings&>(vector)) << c.text;
    }
}

TEST(StrVector, Join)
{
    // Joining no elements gives an empty string, and a single element gets no separator at all.
    EXPECT_EQ("", CStrVector<0>().Join("; "));
    EXPECT_EQ("a", CStrVector<0>(Strings{"a"}).Join("; "));
    EXPECT_EQ("a; b", CStrVector<1>(Strings{"a", "b"}).Join("; "));
}

TEST(StrVector, ContainsComparesWithoutCaseButUntrimmed)
{
    const CStrVector<1> phrases(Strings{"Vertraulich", " Intern", "\xC4nderung"});
    EXPECT_TRUE(phrases.Contains("VERTRAULICH"));
    EXPECT_TRUE(phrases.Contains("\xE4NDERUNG"));
    // The stored phrase keeps its leading space, so "Intern" does not match it; "Vertraulic" shows
    // that a prefix alone is not a match.
    EXPECT_FALSE(phrases.Contains("Intern"));
    EXPECT_FALSE(phrases.Contains("Vertraulic"));
}

TEST(StrVector, ArchiveForm)
{
    CVYRMemoryArchive archive;
    CStrVector<0>(Strings{"ab", ""}).Write(archive);
    const Bytes stored = {0x04, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 'a', 'b', 0x01, 0, 0, 0, 0};
    // This is an ASSERT rather than an EXPECT, because reading these same bytes back below is only
    // meaningful if they are exactly what Write produced.
    ASSERT_EQ(stored, BytesOf(archive));

    CVYRMemoryArchive reader;
    ASSERT_TRUE(LoadBytes(reader, stored));
    // Seeded with "old", so the expectation also requires Read to replace the content rather than
    // append to it.
    CStrVector<0> vector(Strings{"old"});
    vector.Read(reader);
    EXPECT_EQ((Strings{"ab", ""}), static_cast<const Strings&>(vector));
}

TEST(StrVector, ReadOfDamagedCounts)
{
    const struct
    {
        const char* name;
        Bytes stored;
        Strings expected;
    } cases[] = {
        // Nothing left to read: an empty list, as from an older file.
        {"absent count", {}, {}},
        {"negative count", {0x04, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {}},
        // More strings than bytes could hold: damaged, the list stays as it was.
        {"huge count", {0x04, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0, 0, 0, 0}, {"old"}},
        {"one string too many", {0x04, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0}, {"old"}},
        // A string that is cut off still counts as one (empty) element.
        {"string cut off", {0x04, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0x09, 0, 0, 0, 'x'}, {""}},
    };
    for (const auto& c : cases)
    {
        CVYRMemoryArchive reader;
        LoadBytes(reader, c.stored);
        // Each case gets a fresh archive and a list holding "old", so a case that expects {"old"}
        // means Read left the list untouched.
        CStrVector<0> vector(Strings{"old"});
        vector.Read(reader);
        EXPECT_EQ(c.expected, static_cast<const Strings&>(vector)) << c.name;
    }
}
