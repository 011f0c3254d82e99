// The CDO message on the SMTP service's own content: a message object that lends its content
// and takes a new one whole. The message is then parsed where its bytes lie and saved without
// a copy through the stream, and the bytes that come out are those of the copying path.

#include "tests/cdo/BodyInsertion.h"
#include "tests/cdo/CdoFixture.h"
#include "tests/cdo/TestMessages.h"

#include "engine/MailMsgStream.h"
#include "platform/smtpsvc/MailMessage.h"

#include <gtest/gtest.h>

#include <fstream>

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

TEST_F(CdoContentBufferTest, AMessageWrittenAroundItsFilledHtmlGoesOnAsTheContentHandedOver)
{
    // The default table fills the umlauts as entities into room of the body's own; the message
    // is written around it and handed over whole, and is read and saved again as that content.
    std::string paragraphs;
    while (paragraphs.size() < 100000)
        paragraphs += "<p>Gr\xC3\xBC\xC3\x9F"
                      "e aus M\xC3\xBCnchen</p>\r\n";
    const std::string content = Crlf("From: a@b.example\nContent-Type: text/html; charset=utf-8\n"
                                     "Content-Transfer-Encoding: 8bit\n\n<body>") +
                                paragraphs + "</body>\r\n";
    const std::filesystem::path bottom = Root() / "bottom.html";
    std::ofstream(bottom, std::ios::binary) << "<body>M\xC3\xBCnchen</body>";
    CRefCountPtr<CJob> rule(new CJob(nullptr));
    rule->SetUseHtmlDisclaimer(TRUE);
    rule->SetHtmlTemplate(bottom.string());
    rule->SetHtmlTemplateTop("");
    class CQuietLog final : public CProcessorLog
    {
    public:
        std::string GetFileName() const override { return {}; }
        std::string GetHeader() const override { return {}; }
    } log;

    CMailMessage* held = CMailMessage::Create();
    held->SetContent(content);
    auto* lending = new CCountingStream(held);
    lending->AddRef();
    CComPtrT<IMessage> message;
    ASSERT_EQ(
        CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_INPROC_SERVER, IID_IMessage, message.OutVoid()),
        S_OK);
    CComPtrT<IDataSource> source;
    ASSERT_EQ(message->get_DataSource(&source), S_OK);
    ASSERT_EQ(source->OpenObject(static_cast<IStream*>(lending), CTestBstr(u"IStream")), S_OK);
    EXPECT_EQ(InsertIntoBody(message, *rule, true, log).added, 1);
    EXPECT_EQ(source->Save(), S_OK);
    const std::string saved = held->GetContent();

    CComPtrT<IMessage> copied = Open(content);
    EXPECT_EQ(InsertIntoBody(copied, *rule, true, log).added, 1);
    EXPECT_EQ(saved, Save(copied.Get()));
    EXPECT_NE(saved.find("Gr&uuml;&szlig;e"), std::string::npos) << saved;
    EXPECT_EQ(HtmlBody(message.Get()), HtmlBody(copied.Get()));
    EXPECT_EQ(source->Save(), S_OK);
    EXPECT_EQ(held->GetContent(), saved);
    EXPECT_EQ(lending->writes, 0);
    EXPECT_EQ(held->GetCommitCount(), 2u);

    source.Release();
    message.Release();
    lending->Release();
    held->Release();
}
