// The trace copies of a real MIME message, read through the CDO library as the message road reads
// it: a CDO message opened on the content stream over the SMTP message.

#include "TraceTestSupport.h"

#include "engine/DumperEml.h"
#include "engine/DumperHtml.h"
#include "engine/MailMsgStream.h"
#include "platform/com/ComCreate.h"
#include "platform/win32/CodePage.h"
#include "tests/message/MessageFixtures.h"

#include <dlfcn.h>

namespace
{
namespace fs = std::filesystem;

// A multipart message with a text part whose characters need HTML escaping, angle brackets in the
// subject and a base64 attachment named offer.pdf. The EML copy must equal it octet for octet.
const std::string kMessage = "From: \"Max Muster\" <max@example.com>\r\n"
                             "To: \"Anna\" <anna@example.com>\r\n"
                             "Subject: Offer <urgent>\r\n"
                             "Date: Wed, 15 Mar 2023 12:00:00 +0000\r\n"
                             "Message-ID: <cdo.1@example.com>\r\n"
                             "MIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
                             "\r\n"
                             "--b1\r\n"
                             "Content-Type: text/plain; charset=us-ascii\r\n"
                             "\r\n"
                             "1 < 2 & 3\r\n"
                             "--b1\r\n"
                             "Content-Type: application/pdf; name=\"offer.pdf\"\r\n"
                             "Content-Disposition: attachment; filename=\"offer.pdf\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n"
                             "\r\n"
                             "JVBERi0=\r\n"
                             "--b1--\r\n";

class TraceCopyCdoTest : public TraceTest
{
protected:
    void SetUp() override
    {
        // Before each test, DllRegisterServer of the CDO library is run so that CoCreateInstance
        // can make CLSID_CdoMessage.
        TraceTest::SetUp();
        // Registered in the test's platform root as the service's install step registers it.
        void* library = dlopen(VYR_CDO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(S_OK, registerServer());
        // The library is closed again once registration has run, and the tests create the message
        // through CoCreateInstance.
        dlclose(library);
    }

    // The CDO message on a stream over the SMTP message's content, as the road opens it.
    CComPtrT<IMessage> Open(IMailMsgProperties* content)
    {
        CComPtrT<IMessage> message;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_INPROC_SERVER, IID_IMessage,
                                         message.OutVoid()));
        // If creation failed, the EXPECT above has already recorded it; the null pointer is
        // returned so that the caller's ASSERT_TRUE stops the test.
        if (!message)
            return message;
        // CDO loads the message from this stream over the SMTP message's content, through
        // OpenObject with the type name IStream.
        CComPtrT<IStream> stream(new CMailMsgStream(content));
        CComPtrT<IDataSource> source;
        EXPECT_EQ(S_OK, message->get_DataSource(&source));
        // OpenObject takes the type name as a BSTR, which is freed right after the call.
        BSTR name = SysAllocString(u"IStream");
        EXPECT_EQ(S_OK, source->OpenObject(stream.Get(), name));
        SysFreeString(name);
        return message;
    }
};
} // namespace

TEST_F(TraceCopyCdoTest, CopiesOfAPlainTextMessageWithAnAttachment)
{
    SetTraceValue("Html", Folder("html").string());
    SetTraceValue("Eml", Folder("eml").string());
    MessagePtr content = MakeMessage(kMessage);
    CComPtrT<IMessage> message = Open(content.get());
    ASSERT_TRUE(message);
    BSTR from = nullptr;
    ASSERT_EQ(S_OK, message->get_From(&from));
    const std::u16string sender = BstrToString(from);
    SysFreeString(from);

    // The From field arrives as UTF-16 and is converted to the multi-byte text that both dumpers
    // take.
    const std::string senderText = WideToMultiByte(sender);
    CDumperHtml("<cdo.1@example.com>", senderText, message, &*m_log).Dump();
    CDumperEml("<cdo.1@example.com>", senderText, message, content.get(), &*m_log).Dump();

    // Each copy is named after the Message-ID without its angle brackets.
    const fs::path html = Folder("html") / "cdo.1@example.com.html";
    const fs::path eml = Folder("eml") / "cdo.1@example.com.eml";
    const std::string page = ReadFile(html);
    EXPECT_TRUE(page.starts_with("<html><body style=\"font-family:Arial; font-size:10pt\">\r\n<table"))
        << page;
    EXPECT_NE(std::string::npos, page.find("Max Muster &lt;max@example.com&gt;</td>")) << page;
    EXPECT_NE(std::string::npos, page.find("Offer &lt;urgent&gt;</td>")) << page;
    // The escaped text part ends the page, and the attachment's data does not appear in it.
    EXPECT_TRUE(page.ends_with("1 &lt; 2 &amp; 3</body></html>")) << page;
    EXPECT_EQ(kMessage, ReadFile(eml));
    // Both copies carry the same attributes: the names lose their quotes, and the attachment's
    // file name becomes the comments.
    for (const fs::path& copy : {html, eml})
    {
        EXPECT_EQ("Offer <urgent>", Attribute(copy, "user.summary.subject"));
        EXPECT_EQ("Anna <anna@example.com>", Attribute(copy, "user.summary.title"));
        EXPECT_EQ("offer.pdf", Attribute(copy, "user.summary.comments"));
        EXPECT_EQ("Max Muster <max@example.com>", Attribute(copy, "user.summary.author"));
    }
    // HTML comes first, then EML. The two spaces after "saved" put its bracket under the one after
    // "dumped".
    EXPECT_EQ((std::vector<std::string>{"Info: \tMessage saved  [" + html.string() + "]",
                                        "Info: \tMessage dumped [" + eml.string() + "]"}),
              m_log->Lines());
}
