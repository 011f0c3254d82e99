// The library as an in-process server: its exports, its registration, its version record, and
// the data source's refusals.

#include "engine/MailMsgStream.h"
#include "platform/com/ClassFactory.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/MailMessage.h"
#include "platform/win32/VersionRecord.h"
#include "tests/cdo/CdoFixture.h"
#include "tests/cdo/TestMessages.h"

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace
{
class CdoServer : public CdoTest
{
};

// The class's InprocServer32 default value must point at the built library; then
// DllUnregisterServer is called through the export, after which the class key must be gone and
// creating the class must report it unregistered.
TEST_F(CdoServer, RegistrationNamesTheLibraryAsTheMessageClassServer)
{
    CRegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, "CLSID\\{CD000001-8B95-11D1-82DB-00C04FB1625D}\\InprocServer32"),
              ERROR_SUCCESS);
    std::string path;
    ASSERT_EQ(key.QueryString("", path), ERROR_SUCCESS);
    // Compared with the canonical path, so the registered value must be absolute and fully
    // resolved.
    EXPECT_EQ(std::filesystem::path(path), std::filesystem::canonical(VYR_CDO_LIBRARY));
    EXPECT_EQ(std::filesystem::path(path).filename(), "VYRCdo.so");

    void* library = dlopen(VYR_CDO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto unregisterServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
    ASSERT_NE(unregisterServer, nullptr);
    EXPECT_EQ(unregisterServer(), S_OK);
    dlclose(library);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, "CLSID\\{CD000001-8B95-11D1-82DB-00C04FB1625D}"));
    CComPtrT<IMessage> message;
    EXPECT_EQ(CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_ALL, IID_IMessage, message.OutVoid()),
              REGDB_E_CLASSNOTREG);
}

// The four entry points resolve, an internal symbol does not, DllGetClassObject refuses an id
// other than the message class, and the file carries a version resource.
TEST_F(CdoServer, ExportsOnlyTheServerEntriesAndCarriesItsVersion)
{
    void* library = dlopen(VYR_CDO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    // Nothing of the implementation is visible (here: CMimeText::EnsureLibrary).
    EXPECT_EQ(dlsym(library, "_ZN9CMimeText13EnsureLibraryEv"), nullptr);
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
    void* factory = nullptr;
    // IID_IMessage is an interface id, not the message class id, so no class object is offered.
    EXPECT_EQ(getClassObject(IID_IMessage, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
    dlclose(library);

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(VYR_CDO_LIBRARY, &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(VYR_CDO_LIBRARY, handle, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    // The root block of a version resource is its VS_FIXEDFILEINFO, which must carry
    // VS_FFI_SIGNATURE.
    EXPECT_EQ(static_cast<VS_FIXEDFILEINFO*>(value)->dwSignature, VS_FFI_SIGNATURE);
}

// A fresh message's data source: Save before any opening is E_UNEXPECTED, OpenObject takes only a
// non-null object with IStream under the type name "IStream", an unopened message reads empty, and
// opening reads from the start.
TEST_F(CdoServer, TheDataSourceOpensStreamsOnlyAndSavesOnlyWhatItOpened)
{
    CComPtrT<IMessage> message;
    ASSERT_EQ(CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_ALL, IID_IMessage, message.OutVoid()), S_OK);
    CComPtrT<IDataSource> source;
    ASSERT_EQ(message->get_DataSource(&source), S_OK);
    EXPECT_EQ(source->Save(), E_UNEXPECTED);
    EXPECT_EQ(ErrorDescription(source.Get()), u"The message was not opened from a stream.");

    CComPtrT<CMemoryStream> stream =
        CComPtrT<CMemoryStream>(new CMemoryStream("Subject: s\r\n\r\nx"));
    EXPECT_EQ(source->OpenObject(stream.Get(), CTestBstr(u"_Stream")), E_INVALIDARG);
    EXPECT_EQ(source->OpenObject(nullptr, CTestBstr(u"IStream")), E_POINTER);
    // The message object has no IStream interface.
    EXPECT_EQ(source->OpenObject(message.Get(), CTestBstr(u"IStream")), E_NOINTERFACE);

    // A message without content reads as empty and can be filled.
    BSTR text = nullptr;
    EXPECT_EQ(message->get_Subject(&text), S_OK);
    EXPECT_EQ(TakeBstr(text), u"");
    CComPtrT<IBodyPart> part;
    EXPECT_EQ(message->get_TextBodyPart(&part), S_OK);

    // Opening reads from the start, wherever the stream stood.
    LARGE_INTEGER end{5};
    stream->Seek(end, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(source->OpenObject(stream.Get(), CTestBstr(u"IStream")), S_OK);
    EXPECT_EQ(message->get_Subject(&text), S_OK);
    EXPECT_EQ(TakeBstr(text), u"s");
}

// Two rounds of use, release and CoFreeUnusedLibraries: the second round shows the class still
// works.
TEST_F(CdoServer, TheClassWorksAgainAfterUnusedLibrariesWereFreed)
{
    for (int round = 0; round < 2; ++round)
    {
        {
            CComPtrT<IMessage> message = Open(Crlf(messages::kHtmlLatin1));
            BSTR subject = nullptr;
            ASSERT_EQ(message->get_Subject(&subject), S_OK);
            EXPECT_EQ(TakeBstr(subject), u"Gr\u00fc\u00dfe aus K\u00f6ln");
        }
        // Drops the fixture's stream as well, so nothing the test holds keeps the library in use.
        m_stream.Release();
        CoFreeUnusedLibraries();
        // Never unloaded: GMime, which it loaded, cannot be loaded a second time into a process.
        void* loaded = dlopen(VYR_CDO_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(loaded, nullptr);
        if (loaded != nullptr)
            dlclose(loaded);
    }
}

// A part taken from the attachments must keep working after the message, its collection and the
// fixture's stream are released.
TEST_F(CdoServer, BodyPartsOutliveTheirMessage)
{
    CComPtrT<IBodyPart> part;
    {
        CComPtrT<IMessage> message = Open(Crlf(messages::kMixedRelated));
        CComPtrT<IBodyParts> attachments;
        ASSERT_EQ(message->get_Attachments(&attachments), S_OK);
        ASSERT_EQ(attachments->get_Item(1, &part), S_OK);
    }
    m_stream.Release();
    BSTR name = nullptr;
    ASSERT_EQ(part->get_FileName(&name), S_OK);
    EXPECT_EQ(TakeBstr(name), u"Preis\u00fcbersicht.pdf");
}
// The road as the engine takes it: the SMTP message's content through its stream, changed, saved
// back into the content and committed.
TEST_F(CdoServer, SavesThroughTheStreamOverTheSmtpContent)
{
    CComPtrT<CMailMessage> smtp = CComPtrT<CMailMessage>::Attach(CMailMessage::Create());
    smtp->SetContent(Crlf(messages::kAlternative));
    auto* stream = new CMailMsgStream(smtp.Get());
    CComPtrT<IStream> held(stream);

    CComPtrT<IMessage> message;
    ASSERT_EQ(CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_ALL, IID_IMessage, message.OutVoid()), S_OK);
    CComPtrT<IDataSource> source;
    ASSERT_EQ(message->get_DataSource(&source), S_OK);
    ASSERT_EQ(source->OpenObject(held.Get(), CTestBstr(u"IStream")), S_OK);
    // put_TextBody and Save go through CMailMsgStream into the SMTP message, which afterwards
    // holds a base64 text part, still ends with the closing boundary, and reports a content size
    // equal to its length.
    ASSERT_EQ(message->put_TextBody(CTestBstr(u"short")), S_OK);
    ASSERT_EQ(source->Save(), S_OK);

    const std::string content = smtp->GetContent();
    EXPECT_NE(content.find("Content-Transfer-Encoding: base64\r\n\r\nc2hvcnQ=\r\n"), std::string::npos);
    EXPECT_TRUE(content.ends_with("--alt-1--\r\n"));
    DWORD size = 0;
    ASSERT_EQ(smtp->GetContentSize(&size, nullptr), S_OK);
    EXPECT_EQ(size, content.size());
}
// The SMTP service hands messages to the engine on several threads; each message object is used
// by one thread, many at once.
TEST_F(CdoServer, MessagesOnSeveralThreadsAtOnce)
{
    // Runs one open-change-save cycle on a new message and returns the saved text with the random
    // boundary characters masked, or a short string naming the failed step.
    const auto process = [](const std::string& content)
    {
        CComPtrT<IMessage> message;
        if (FAILED(CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_ALL, IID_IMessage, message.OutVoid())))
            return std::string("create failed");
        CComPtrT<CMemoryStream> stream = CComPtrT<CMemoryStream>(new CMemoryStream(content));
        CComPtrT<IDataSource> source;
        message->get_DataSource(&source);
        if (FAILED(source->OpenObject(stream.Get(), CTestBstr(u"IStream"))))
            return std::string("open failed");
        BSTR text = nullptr;
        message->get_TextBody(&text);
        const std::u16string body = TakeBstr(text) + u"\r\nVertraulich \u00e4\u20ac";
        message->put_TextBody(CTestBstr(body));
        message->get_HTMLBody(&text);
        const std::u16string html = TakeBstr(text) + u"<p>Vertraulich \u00e4\u20ac</p>";
        message->put_HTMLBody(CTestBstr(html));
        message->put_Subject(CTestBstr(u"Gr\u00fc\u00dfe"));
        if (FAILED(source->Save()))
            return std::string("save failed");
        // New boundaries are random; the rest must be the same on every thread.
        std::string saved = stream->Content();
        for (size_t at = saved.find("VYRPart_"); at != std::string::npos; at = saved.find("VYRPart_", at + 1))
            saved.replace(at + 8, 24, 24, '#');
        return saved;
    };
    const std::vector<std::string> contents = {Crlf(messages::kAlternative), Crlf(messages::kMixedRelated),
                                               Crlf(messages::kHtmlLatin1), Crlf(messages::kPlain)};
    // The expected outputs come from a single-threaded run of each sample first.
    std::vector<std::string> expected;
    for (const std::string& content : contents)
        expected.push_back(process(content));

    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back(
            [&, thread]
            {
                for (int round = 0; round < 25; ++round)
                {
                    // Thread t in round r takes sample (t + r) mod 4, so all four samples run at
                    // once; thread 5 in round 2 takes 7 mod 4 = 3, the plain message.
                    const size_t which = static_cast<size_t>(thread + round) % contents.size();
                    if (process(contents[which]) != expected[which])
                        ++mismatches;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
} // namespace
