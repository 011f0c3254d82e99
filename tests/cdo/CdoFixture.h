#pragma once
// Tests of the CDO message library: it is registered in the test's own platform root as the
// service's install step does, and every message object comes from CoCreateInstance.

#include "platform/cdo/Cdo.h"
#include "platform/com/ComCreate.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtrT.h"
#include "tests/cdo/MemoryStream.h"
#include "tests/platform_core/PlatformRoot.h"

#include <dlfcn.h>

#include <string>
#include <string_view>

// A BSTR owned for the length of a call.
class CTestBstr
{
public:
    CTestBstr(std::u16string_view text) : m_value(SysAllocString(text)) {}
    ~CTestBstr() { SysFreeString(m_value); }
    CTestBstr(const CTestBstr&) = delete;
    CTestBstr& operator=(const CTestBstr&) = delete;
    operator BSTR() const { return m_value; }

private:
    BSTR m_value;
};

// Takes the text of a BSTR out-parameter and frees it.
inline std::u16string TakeBstr(BSTR text)
{
    std::u16string value = BstrToString(text);
    SysFreeString(text);
    return value;
}

// "\n" as CR LF: test messages are written readably and travel as mail does.
inline std::string Crlf(std::string_view text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

class CdoTest : public PlatformRootTest
{
protected:
    void SetUp() override
    {
        PlatformRootTest::SetUp();
        void* library = dlopen(VYR_CDO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        dlclose(library);
    }

    // A message object opened on a stream over the content.
    CComPtrT<IMessage> Open(const std::string& content)
    {
        CComPtrT<IMessage> message;
        EXPECT_EQ(CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_INPROC_SERVER, IID_IMessage,
                                   message.OutVoid()),
                  S_OK);
        if (!message)
            return message;
        m_stream = CComPtrT<CMemoryStream>(new CMemoryStream(content));
        CComPtrT<IDataSource> source;
        EXPECT_EQ(message->get_DataSource(&source), S_OK);
        EXPECT_EQ(source->OpenObject(m_stream.Get(), CTestBstr(u"IStream")), S_OK);
        return message;
    }

    // Saves the message and returns what the stream then holds.
    std::string Save(IMessage* message)
    {
        CComPtrT<IDataSource> source;
        EXPECT_EQ(message->get_DataSource(&source), S_OK);
        EXPECT_EQ(source->Save(), S_OK);
        return m_stream->Content();
    }

    // The decoded text and HTML bodies.
    static std::u16string TextBody(IMessage* message)
    {
        BSTR text = nullptr;
        EXPECT_EQ(message->get_TextBody(&text), S_OK);
        return TakeBstr(text);
    }
    static std::u16string HtmlBody(IMessage* message)
    {
        BSTR text = nullptr;
        EXPECT_EQ(message->get_HTMLBody(&text), S_OK);
        return TakeBstr(text);
    }

    // The description that the object gives for its last failed call.
    static std::u16string ErrorDescription(IUnknown* object)
    {
        CComPtrT<IComErrorSource> source;
        if (FAILED(object->QueryInterface(IID_IComErrorSource, source.OutVoid())))
            return {};
        BSTR description = nullptr;
        source->GetErrorDescription(&description);
        return TakeBstr(description);
    }

    CComPtrT<CMemoryStream> m_stream;
};
