/*
 * Checks three reference and array helpers. One is the intrusive count of CRefCountedT. Another is
 * CRefCountPtr, whose holders share one object and give it up on reset or reassignment. The last
 * is CVYRSimpleArrayT, which zero-fills its elements and throws std::bad_alloc when the byte size
 * passes 32 bits.
 */
#include "common/RefCountPtr.h"
#include "common/RefCountedT.h"
#include "common/VYRSimpleArrayT.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace
{
// Counts its own destruction in an outside int, so a test can see exactly when the last reference
// goes.
class CCounted : public CRefCountedT<SingleThreadedModel>
{
public:
    explicit CCounted(int& deletions) : m_deletions(deletions) {}
    ~CCounted() override { ++m_deletions; }

private:
    int& m_deletions;
};

// The size of a property identifier record: two 32-bit fields.
struct EightBytes
{
    std::uint32_t kind;
    std::uint32_t id;
};
struct SixteenBytes
{
    std::uint64_t a;
    std::uint64_t b;
};
} // namespace

TEST(RefCounting, LastReleaseDeletes)
{
    int deletions = 0;
    auto* object = new CCounted(deletions);
    // A new object starts at count 0: the first AddRef returns 1, and the Release that returns 0
    // deletes it.
    EXPECT_EQ(1, object->AddRef());
    EXPECT_EQ(2, object->AddRef());
    EXPECT_EQ(1, object->Release());
    EXPECT_EQ(0, deletions);
    EXPECT_EQ(0, object->Release());
    EXPECT_EQ(1, deletions);
}

TEST(RefCounting, HoldersShareOneObject)
{
    int deletions = 0;
    {
        CRefCountPtr<CCounted> first(new CCounted(deletions));
        // The holder takes the first reference, so a fresh object held once reports 1.
        EXPECT_EQ(1, first->GetRefCount());
        CRefCountPtr<CCounted> second(first);
        EXPECT_EQ(2, first->GetRefCount());

        // Assigning a holder to itself (or its own object) keeps the object with its count.
        first = first;
        first = first.Get();
        EXPECT_EQ(2, first->GetRefCount());
        EXPECT_EQ(0, deletions);

        second.Release();
        EXPECT_FALSE(second);
        EXPECT_EQ(nullptr, second.Get());
        // Releasing an already empty holder changes nothing.
        second.Release();
        EXPECT_EQ(1, first->GetRefCount());

        // Taking another object gives up the old one.
        first = new CCounted(deletions);
        EXPECT_EQ(1, deletions);
        second = first;
        EXPECT_EQ(2, second->GetRefCount());
    }
    // Leaving the block releases both holders of the second object, so it too is deleted: two
    // deletions in all.
    EXPECT_EQ(2, deletions);
}

TEST(SimpleArray, ElementsAreZeroFilled)
{
    CVYRSimpleArrayT<EightBytes> none(0);
    EXPECT_EQ(nullptr, none.GetData());
    EXPECT_EQ(0u, none.GetCount());

    CVYRSimpleArrayT<EightBytes> three(3);
    ASSERT_NE(nullptr, three.GetData());
    EXPECT_EQ(3u, three.GetCount());
    const auto* bytes = reinterpret_cast<const unsigned char*>(three.GetData());
    // Three 8-byte records make 24 bytes, all zero.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(0, bytes[i]) << i;

    three[1].id = 7;
    three.SetSize(2);
    EXPECT_EQ(2u, three.GetCount());
    // The 7 written to element 1 is gone after SetSize(2), so resizing leaves zeroed elements
    // rather than keeping the contents.
    EXPECT_EQ(0u, three[1].id);
}

TEST(SimpleArray, ByteSizeBeyond32BitsFailsAsOutOfMemory)
{
    CVYRSimpleArrayT<EightBytes> eight;
    // 2^29 elements of 8 bytes make 2^32 bytes, one past a 32-bit size. SetSize therefore throws
    // and leaves the array empty; 2^28 elements of 16 bytes overflow the same way.
    EXPECT_THROW(eight.SetSize(1u << 29), std::bad_alloc);
    EXPECT_EQ(nullptr, eight.GetData());
    EXPECT_EQ(0u, eight.GetCount());
    CVYRSimpleArrayT<SixteenBytes> sixteen;
    EXPECT_THROW(sixteen.SetSize(1u << 28), std::bad_alloc);
    // Just below the limit the size is no overflow (the allocation itself may succeed or fail).
    CVYRSimpleArrayT<unsigned char> bytes(1024);
    EXPECT_EQ(1024u, bytes.GetCount());
}
