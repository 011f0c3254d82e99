// The CDO message on the SMTP service's own content: a message object that lends its content
// and takes a new one whole. The message is then parsed where its bytes lie and saved without
// a copy through the stream, and the bytes that come out are those of the copying path.

#include "tests/cdo/CdoFixture.h"
#include "tests/cdo/TestMessages.h"

#include "engine/MailMsgStream.h"
#include "platform/smtpsvc/MailMessage.h"

#include <gtest/gtest.h>

namespace
{
// The engine's stream over the message, counting the content that goes through it in chunks.
class CCountingStream final : public CMailMsgStream
{
public:
    using CMailMsgStream::CMailMsgStream;
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        ++reads;
        return CMailMsgStream::Read(buffer, count, read);
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        ++writes;
        return CMailMsgStream::Write(buffer, count, written);
    }
    int reads = 0;
    int writes = 0;
};

class CdoContentBufferTest : public CdoTest
{
protected:
    void SetUp() override
    {
        CdoTest::SetUp();
        m_message = CMailMessage::Create();
        m_message->SetContent(Crlf(messages::kMixedRelated));
        m_lending = new CCountingStream(m_message);
        m_lending->AddRef();
        EXPECT_EQ(
            CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_INPROC_SERVER, IID_IMessage, m_cdo.OutVoid()),
            S_OK);
        ASSERT_TRUE(m_cdo);
        EXPECT_EQ(m_cdo->get_DataSource(&m_source), S_OK);
        ASSERT_EQ(m_source->OpenObject(static_cast<IStream*>(m_lending), CTestBstr(u"IStream")), S_OK);
    }
    void TearDown() override
    {
        m_source.Release();
        m_cdo.Release();
        m_lending->Release();
        m_message->Release();
        CdoTest::TearDown();
    }

    // The buffer that the message holds now.
    const char* HeldBytes()
    {
        const char* data = nullptr;
        std::size_t size = 0;
        CComPtrT<IUnknown> keeper;
        EXPECT_EQ(m_message->ViewContent(&data, &size, &keeper), S_OK);
        return data;
    }

    CMailMessage* m_message = nullptr;
    CCountingStream* m_lending = nullptr;
    CComPtrT<IMessage> m_cdo;
    CComPtrT<IDataSource> m_source;
};

void AddDisclaimers(IMessage* message)
{
    EXPECT_EQ(message->put_TextBody(CTestBstr(u"Hello Bert,\r\n-- \r\nConfidential.\r\n")), S_OK);
    EXPECT_EQ(message->put_HTMLBody(CTestBstr(u"<html><body><p>Hello</p><p>Confidential.</p></body></html>")),
              S_OK);
}
} // namespace

TEST_F(CdoContentBufferTest, AChangedMessageComesOutAsOnTheCopyingPathWithoutChunks)
{
    AddDisclaimers(m_cdo.Get());
    EXPECT_EQ(m_source->Save(), S_OK);
    EXPECT_EQ(m_lending->reads, 0) << "the content is parsed where it lies";
    EXPECT_EQ(m_lending->writes, 0) << "the new content is handed over whole";
    EXPECT_EQ(m_message->GetCommitCount(), 1u);
    ULARGE_INTEGER end{};
    m_lending->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &end);
    EXPECT_EQ(end.QuadPart, m_message->GetContent().size()) << "the position stands after the new content";

    CComPtrT<IMessage> copied = Open(Crlf(messages::kMixedRelated));
    AddDisclaimers(copied.Get());
    EXPECT_EQ(m_message->GetContent(), Save(copied.Get()));
}

TEST_F(CdoContentBufferTest, AnUnchangedMessageKeepsItsVeryBuffer)
{
    const char* before = HeldBytes();
    EXPECT_EQ(m_source->Save(), S_OK);
    EXPECT_EQ(HeldBytes(), before);
    EXPECT_EQ(m_message->GetContent(), Crlf(messages::kMixedRelated));
    EXPECT_EQ(m_lending->writes, 0);
    EXPECT_EQ(m_message->GetCommitCount(), 1u);
}

TEST_F(CdoContentBufferTest, ContentRewrittenBehindTheOpenMessageIsSavedOverWithItsSource)
{
    // The opened message's bytes stay as they were: the write goes to a copy of the content.
    DWORD written = 0;
    ASSERT_EQ(m_message->WriteContent(0, 4, &written, reinterpret_cast<const BYTE*>("XXXX"), nullptr), S_OK);
    BSTR from = nullptr;
    ASSERT_EQ(m_cdo->get_From(&from), S_OK);
    EXPECT_EQ(TakeBstr(from), u"anna@example.com");
    EXPECT_EQ(m_source->Save(), S_OK);
    EXPECT_EQ(m_message->GetContent(), Crlf(messages::kMixedRelated));
}
