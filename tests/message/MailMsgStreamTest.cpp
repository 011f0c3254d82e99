/*
 * Tests a stream object that presents a mail message's content as a COM stream. Seeks outside the
 * content are refused, reads and writes go through the message's content calls, and sizes past 32
 * bits are refused rather than cut to their low bits. Each test opens the stream over a fixture
 * message, or over a CFaultyMessage wrapper that counts reads and fails chosen calls, so it can
 * check both what reaches the message and what the stream reports back. Later tests cover
 * references, a stream with no message, and the content-buffer interface that lends and replaces
 * the message's bytes.
 */
#include "MessageFixtures.h"

#include "engine/MailMsgStream.h"
#include "platform/com/ComPtrT.h"

#include <gtest/gtest.h>

namespace
{
using StreamPtr = std::unique_ptr<CMailMsgStream, ComReleaser>;

// Takes one reference for the returned StreamPtr, whose ComReleaser gives it back with Release;
// the interface test's Release check shows the stream then holds exactly one.
StreamPtr OpenStream(IMailMsgProperties* message)
{
    auto* stream = new CMailMsgStream(message);
    stream->AddRef();
    return StreamPtr(stream);
}

// Reads the current offset by seeking zero bytes from STREAM_SEEK_CUR, which moves nothing.
ULONGLONG Position(IStream* stream)
{
    ULARGE_INTEGER position{};
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position);
    return position.QuadPart;
}

// A Stat that does not return S_OK is recorded as a non-fatal failure, and the zeroed size is
// returned.
ULONGLONG StatSize(IStream* stream)
{
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    return stat.cbSize.QuadPart;
}

class MailMsgStreamTest : public ::testing::Test
{
protected:
    // Every fixture test measures its offsets against this 100-byte content; m_message is declared
    // first, so it is built before m_stream opens over it.
    MessagePtr m_message = MakeMessage(std::string(100, 'x'));
    StreamPtr m_stream = OpenStream(m_message.get());
};

// One seek: the stream is first placed at from, then moved by move relative to origin; expected is
// the result and position the offset the call must report.
struct SeekCase
{
    LONGLONG move;
    DWORD origin;
    DWORD from;
    HRESULT expected;
    ULONGLONG position;
};

TEST_F(MailMsgStreamTest, SeekStaysWithinTheContent)
{
    // With 100 bytes, targets 0 to 100 succeed and anything else fails with STG_E_WRITEFAULT while
    // the position stays at from. For example, 50 + 40 lands on 90, while 50 + 51 would be 101 and
    // is refused. 2^32 from the start is refused rather than wrapped to 0.
    const SeekCase cases[] = {
        {100, STREAM_SEEK_SET, 0, S_OK, 100},
        {101, STREAM_SEEK_SET, 0, STG_E_WRITEFAULT, 0},
        {0, STREAM_SEEK_END, 10, S_OK, 100},
        {1, STREAM_SEEK_END, 10, STG_E_WRITEFAULT, 10},
        {-1, STREAM_SEEK_CUR, 50, STG_E_WRITEFAULT, 50},
        {-1, STREAM_SEEK_END, 50, STG_E_WRITEFAULT, 50},
        {LONGLONG(1) << 32, STREAM_SEEK_SET, 5, STG_E_WRITEFAULT, 5},
        {40, STREAM_SEEK_CUR, 50, S_OK, 90},
        {51, STREAM_SEEK_CUR, 50, STG_E_WRITEFAULT, 50},
        {7, 3, 50, S_OK, 50}, // an unknown origin leaves the position
    };
    for (const SeekCase& c : cases)
    {
        // Each case starts from a known offset, placed from the start with no out pointer.
        ASSERT_EQ(m_stream->Seek(LARGE_INTEGER{c.from}, STREAM_SEEK_SET, nullptr), S_OK);
        // 12345 is never a legal answer, so the check below proves the out value is written even
        // when the seek fails.
        ULARGE_INTEGER position{12345};
        EXPECT_EQ(m_stream->Seek(LARGE_INTEGER{c.move}, c.origin, &position), c.expected)
            << c.move << " from origin " << c.origin;
        EXPECT_EQ(position.QuadPart, c.position);
    }
}

TEST_F(MailMsgStreamTest, ReadsTheContentAndNothingBeyondIt)
{
    // The wrapper counts how often the stream asks the message for content, so the test can see
    // which reads never reach it.
    CFaultyMessage counted(m_message.get());
    StreamPtr stream = OpenStream(&counted);
    char buffer[128] = {};
    ULONG read = 99;
    // Sixty bytes, then 40: the second read asks for 60, but only 40 remain after offset 60, and
    // the short count still returns S_OK.
    EXPECT_EQ(stream->Read(buffer, 60, &read), S_OK);
    EXPECT_EQ(read, 60u);
    EXPECT_EQ(stream->Read(buffer, 60, &read), S_OK);
    EXPECT_EQ(read, 40u);
    EXPECT_EQ(Position(stream.get()), 100u);
    EXPECT_EQ(counted.readCalls, 2);

    // At the end, and for a count of 0, the service is not asked.
    EXPECT_EQ(stream->Read(buffer, 10, &read), S_OK);
    EXPECT_EQ(read, 0u);
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(stream->Read(buffer, 0, &read), S_OK);
    EXPECT_EQ(counted.readCalls, 2);

    // Without an out count the call is refused before the message is asked, as readCalls staying
    // at 2 shows.
    EXPECT_EQ(stream->Read(buffer, 10, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(counted.readCalls, 2);

    // A failed read is passed back and moves nothing.
    counted.failRead = E_FAIL;
    // The message's error is returned unchanged, the count is set to 0 and the position stays at
    // the start.
    EXPECT_EQ(stream->Read(buffer, 10, &read), E_FAIL);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(Position(stream.get()), 0u);
}

TEST_F(MailMsgStreamTest, WriteAtTheEndGrowsTheSizeAndStamps)
{
    // Stat already has ctime set, but mtime stays zero until the first write, so the write below
    // is what stamps it.
    m_stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr);
    STATSTG before{};
    m_stream->Stat(&before, STATFLAG_DEFAULT);
    EXPECT_NE(before.ctime.dwHighDateTime, 0u);
    EXPECT_EQ(before.mtime.dwHighDateTime, 0u);

    ULONG written = 0;
    // Writing at offset 100 grows the content to 105, and the bytes land in the message itself.
    EXPECT_EQ(m_stream->Write("abcde", 5, &written), S_OK);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(StatSize(m_stream.get()), 105u);
    EXPECT_EQ(m_message->GetContent(), std::string(100, 'x') + "abcde");
    STATSTG after{};
    m_stream->Stat(&after, STATFLAG_DEFAULT);
    EXPECT_NE(after.mtime.dwHighDateTime, 0u);

    // Overwriting inside keeps the size; a count of 0 writes nothing; NULL out count is allowed.
    m_stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    // Overwrites bytes 0 and 1, so the content begins "ABx". The zero-length write that follows
    // reports 0 and changes nothing.
    EXPECT_EQ(m_stream->Write("AB", 2, nullptr), S_OK);
    EXPECT_EQ(m_stream->Write("zz", 0, &written), S_OK);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(StatSize(m_stream.get()), 105u);
    EXPECT_EQ(m_message->GetContent().substr(0, 3), "ABx");

    // A second stream over a wrapper whose writes fail: the error is passed through and the
    // position stays at 0.
    CFaultyMessage failing(m_message.get());
    failing.failWrite = E_FAIL;
    StreamPtr stream = OpenStream(&failing);
    EXPECT_EQ(stream->Write("q", 1, &written), E_FAIL);
    EXPECT_EQ(Position(stream.get()), 0u);
}

TEST_F(MailMsgStreamTest, SetSizeCutsThePositionBack)
{
    // Shrinking to 30 from position 80 pulls the position back to the new end; growing to 50
    // afterwards leaves it at 30.
    m_stream->Seek(LARGE_INTEGER{80}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(m_stream->SetSize(ULARGE_INTEGER{30}), S_OK);
    EXPECT_EQ(Position(m_stream.get()), 30u);
    EXPECT_EQ(StatSize(m_stream.get()), 30u);
    EXPECT_EQ(m_message->GetContent().size(), 30u);
    EXPECT_EQ(m_stream->SetSize(ULARGE_INTEGER{50}), S_OK);
    EXPECT_EQ(Position(m_stream.get()), 30u);

    // The wrapper reports the message's 50 bytes when the stream opens. When SetSize fails, the
    // wrapper never reaches the message and the stream keeps reporting 50.
    CFaultyMessage failing(m_message.get());
    failing.failSetSize = E_FAIL;
    StreamPtr stream = OpenStream(&failing);
    EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{1}), E_FAIL);
    EXPECT_EQ(StatSize(stream.get()), 50u);
}

TEST_F(MailMsgStreamTest, CopyToCopiesWhatRemains)
{
    // The target is an empty message, and the ten digits written straight into the source at
    // 90..99 are what the stream must copy.
    MessagePtr targetMessage = MakeMessage("");
    StreamPtr target = OpenStream(targetMessage.get());
    m_message->WriteContent(90, 10, nullptr, reinterpret_cast<const BYTE*>("0123456789"), nullptr);
    m_stream->Seek(LARGE_INTEGER{90}, STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER read{77}, written{77};
    // Asking for 500 bytes from offset 90 copies only the 10 that remain; both counts report 10
    // and the source ends at 100.
    EXPECT_EQ(m_stream->CopyTo(target.get(), ULARGE_INTEGER{500}, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 10u);
    EXPECT_EQ(written.QuadPart, 10u);
    EXPECT_EQ(Position(m_stream.get()), 100u);
    EXPECT_EQ(targetMessage->GetContent(), "0123456789");

    // At the end, a copy moves nothing and reports 0 read. A null written pointer is accepted, but
    // a null target is refused.
    EXPECT_EQ(m_stream->CopyTo(target.get(), ULARGE_INTEGER{5}, &read, nullptr), S_OK);
    EXPECT_EQ(read.QuadPart, 0u);
    EXPECT_EQ(m_stream->CopyTo(nullptr, ULARGE_INTEGER{5}, nullptr, nullptr), STG_E_INVALIDPOINTER);
}

TEST_F(MailMsgStreamTest, SizesAndCountsBeyond32BitsAreNeverCutToTheirLowBits)
{
    // 4 GiB + 10 must not become a content of 10 bytes.
    EXPECT_EQ(m_stream->SetSize(ULARGE_INTEGER{(ULONGLONG(1) << 32) + 10}), CMailMsgStream::ContentFull);
    // The refused size leaves both the stream's reported size and the message at 100 bytes.
    EXPECT_EQ(StatSize(m_stream.get()), 100u);
    EXPECT_EQ(m_message->GetContent().size(), 100u);

    // A count of 2^32 copies what remains, not nothing.
    MessagePtr targetMessage = MakeMessage("");
    StreamPtr target = OpenStream(targetMessage.get());
    m_stream->Seek(LARGE_INTEGER{40}, STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER read{}, written{};
    // The low 32 bits of 2^32 are 0, yet from offset 40 the copy must still take the 60 bytes
    // left.
    EXPECT_EQ(m_stream->CopyTo(target.get(), ULARGE_INTEGER{ULONGLONG(1) << 32}, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 60u);
    EXPECT_EQ(written.QuadPart, 60u);
    EXPECT_EQ(targetMessage->GetContent().size(), 60u);

    // A write that would carry the content past 4 GiB is refused before the service is asked.
    CFaultyMessage huge(m_message.get());
    // The wrapper claims 0xFFFFFFF0 bytes, 16 below 2^32, and fails every write that reaches it.
    // The two writes below therefore show where the stream's own check ends and the message's
    // decision begins.
    huge.reportedSize = 0xFFFFFFF0u;
    huge.failWrite = E_FAIL;
    StreamPtr stream = OpenStream(&huge);
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr), S_OK);
    ULONG count = 7;
    // Seventeen bytes from 0xFFFFFFF0 would end at 2^32 + 1, so the stream answers ContentFull,
    // sets the count to 0 and keeps its position. Fifteen bytes end at 2^32 - 1 and reach the
    // wrapper.
    EXPECT_EQ(stream->Write("0123456789abcdefX", 17, &count), CMailMsgStream::ContentFull);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Position(stream.get()), 0xFFFFFFF0u);
    EXPECT_EQ(stream->Write("0123456789abcdef", 15, &count), E_FAIL); // still fits: the service decides
}

TEST_F(MailMsgStreamTest, InterfacesCommitAndTheOperationsItDoesNotOffer)
{
    // Starts non-null so the check below proves a refused query writes nullptr.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_stream->QueryInterface(IID_ISequentialStream, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(m_stream->QueryInterface(IID_IStream, &object), S_OK);
    EXPECT_EQ(object, static_cast<IStream*>(m_stream.get()));
    // The successful query added a reference; releasing it returns the count to 1, the reference
    // StreamPtr holds.
    EXPECT_EQ(m_stream->Release(), 1u);

    // Commit reaches the message, whose commit count rises to 1; cloning, reverting and region
    // locks are not offered.
    EXPECT_EQ(m_stream->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(m_message->GetCommitCount(), 1u);
    IStream* clone = nullptr;
    EXPECT_EQ(m_stream->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(m_stream->Revert(), E_NOTIMPL);
    EXPECT_EQ(m_stream->LockRegion(ULARGE_INTEGER{0}, ULARGE_INTEGER{1}, 0), E_NOTIMPL);
    EXPECT_EQ(m_stream->UnlockRegion(ULARGE_INTEGER{0}, ULARGE_INTEGER{1}, 0), E_NOTIMPL);
    EXPECT_EQ(m_stream->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
}

TEST(MailMsgStreamLifeTest, HoldsTheMessageUntilTheLastReferenceGoes)
{
    MessagePtr message = MakeMessage("abc");
    CFaultyMessage counted(message.get());
    {
        // The wrapper's own starting reference plus the one the stream takes make 2; once the
        // stream is released, the count is back to 1.
        StreamPtr stream = OpenStream(&counted);
        EXPECT_EQ(counted.references, 2u);
        EXPECT_TRUE(stream->IsValid());
    }
    EXPECT_EQ(counted.references, 1u);
}

TEST(MailMsgStreamLifeTest, WithoutAMessageEveryDataOperationIsUnexpected)
{
    // A stream over nullptr refuses every data and commit operation with E_UNEXPECTED, even with a
    // null out pointer, while Stat still succeeds.
    StreamPtr stream = OpenStream(nullptr);
    EXPECT_FALSE(stream->IsValid());
    char buffer[4];
    ULONG count = 0;
    EXPECT_EQ(stream->Read(buffer, 4, &count), E_UNEXPECTED);
    EXPECT_EQ(stream->Read(buffer, 4, nullptr), E_UNEXPECTED);
    EXPECT_EQ(stream->Write(buffer, 4, &count), E_UNEXPECTED);
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), E_UNEXPECTED);
    EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{0}), E_UNEXPECTED);
    EXPECT_EQ(stream->CopyTo(nullptr, ULARGE_INTEGER{1}, nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(stream->Commit(0), E_UNEXPECTED);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
}

TEST(MailMsgStreamLifeTest, AFailedSizeQueryLeavesAnEmptyStream)
{
    MessagePtr message = MakeMessage("some content");
    CFaultyMessage failing(message.get());
    // A failed size query at open still leaves a valid stream, but one that treats the content as
    // empty: the read returns 0 bytes without asking the message.
    failing.failContentSize = E_FAIL;
    StreamPtr stream = OpenStream(&failing);
    EXPECT_TRUE(stream->IsValid());
    EXPECT_EQ(StatSize(stream.get()), 0u);
    char buffer[8];
    ULONG read = 5;
    EXPECT_EQ(stream->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(failing.readCalls, 0);
}

// Keeper receives the object that holds the lent bytes, so the copy below is taken while they are
// still held.
std::string Viewed(IContentBuffer* buffer, CComPtrT<IUnknown>& keeper)
{
    const char* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(buffer->ViewContent(&data, &size, &keeper), S_OK);
    return std::string(data, size);
}

TEST(ContentBufferTest, ALentViewStaysAsItWasWhileTheMessageIsWrittenAndTaken)
{
    MessagePtr message = MakeMessage("abcdef");
    CComPtrT<IUnknown> keeper;
    const char* data = nullptr;
    std::size_t size = 0;
    // This view keeps showing "abcdef" while the message is overwritten, shrunk, replaced and
    // emptied, because keeper holds the bytes it was lent.
    ASSERT_EQ(message->ViewContent(&data, &size, &keeper), S_OK);
    DWORD written = 0;
    ASSERT_EQ(message->WriteContent(0, 2, &written, reinterpret_cast<const BYTE*>("XY"), nullptr), S_OK);
    ASSERT_EQ(message->SetContentSize(4, nullptr), S_OK);
    EXPECT_EQ(std::string(data, size), "abcdef");
    EXPECT_EQ(message->GetContent(), "XYcd");

    std::string next = "new content";
    // TakeContent moves the string in: the message now holds "new content" and next is left empty.
    ASSERT_EQ(message->TakeContent(&next), S_OK);
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(message->GetContent(), "new content");
    CComPtrT<IUnknown> second;
    EXPECT_EQ(Viewed(message.get(), second), "new content");
    // MoveContentOut hands the content back and leaves the message empty, so a fresh view shows an
    // empty string.
    EXPECT_EQ(message->MoveContentOut(), "new content");
    EXPECT_EQ(Viewed(message.get(), second), "");
    EXPECT_EQ(std::string(data, size), "abcdef");
}

TEST(ContentBufferTest, TheStreamLendsAndTakesOnlyWhatItsMessageDoes)
{
    MessagePtr message = MakeMessage("0123456789");
    StreamPtr stream = OpenStream(message.get());
    CComPtrT<IContentBuffer> buffer;
    // The stream offers the content-buffer interface and forwards it to its message. After
    // TakeContent installs 3 bytes, the stream's size and position both become 3.
    ASSERT_EQ(stream->QueryInterface(IID_IContentBuffer, buffer.OutVoid()), S_OK);
    CComPtrT<IUnknown> keeper;
    EXPECT_EQ(Viewed(buffer.Get(), keeper), "0123456789");
    std::string next = "abc";
    ASSERT_EQ(buffer->TakeContent(&next), S_OK);
    EXPECT_EQ(message->GetContent(), "abc");
    EXPECT_EQ(StatSize(stream.get()), 3u);
    EXPECT_EQ(Position(stream.get()), 3u);

    CFaultyMessage plain(message.get()); // offers no buffer
    StreamPtr overPlain = OpenStream(&plain);
    void* object = reinterpret_cast<void*>(1);
    // Because the wrapper refuses the interface, the stream refuses it too and writes nullptr.
    EXPECT_EQ(overPlain->QueryInterface(IID_IContentBuffer, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}
} // namespace
