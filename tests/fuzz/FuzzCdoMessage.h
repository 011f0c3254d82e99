#pragma once
// Messages of the CDO message class compiled into the fuzz target, made by its class object as a
// client would and opened on a stream in memory.

#include "platform/cdo/Cdo.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtrT.h"
#include "tests/cdo/MemoryStream.h"
#include "tests/fuzz/FuzzCheck.h"

#include <string>
#include <string_view>

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);

class CFuzzBstr
{
public:
    explicit CFuzzBstr(std::u16string_view text) : m_value(SysAllocString(text)) {}
    ~CFuzzBstr() { SysFreeString(m_value); }
    CFuzzBstr(const CFuzzBstr&) = delete;
    CFuzzBstr& operator=(const CFuzzBstr&) = delete;
    operator BSTR() const { return m_value; }

private:
    BSTR m_value;
};

struct OpenMessage
{
    CComPtrT<IMessage> message;
    CComPtrT<CMemoryStream> stream;
};

// The class object, taken once for the whole run.
inline IClassFactory* CdoFactory()
{
    static IClassFactory* factory = []
    {
        IClassFactory* made = nullptr;
        FUZZ_CHECK(DllGetClassObject(CLSID_CdoMessage, IID_IClassFactory, reinterpret_cast<void**>(&made)) ==
                   S_OK);
        return made;
    }();
    return factory;
}

inline OpenMessage Open(const std::string& content)
{
    OpenMessage open;
    FUZZ_CHECK(CdoFactory()->CreateInstance(nullptr, IID_IMessage, open.message.OutVoid()) == S_OK);
    open.stream = CComPtrT<CMemoryStream>(new CMemoryStream(content));
    CComPtrT<IDataSource> source;
    FUZZ_CHECK(open.message->get_DataSource(&source) == S_OK);
    FUZZ_CHECK(source->OpenObject(open.stream.Get(), CFuzzBstr(u"IStream")) == S_OK);
    return open;
}

inline std::string Save(const OpenMessage& open)
{
    CComPtrT<IDataSource> source;
    FUZZ_CHECK(open.message->get_DataSource(&source) == S_OK);
    FUZZ_CHECK(source->Save() == S_OK);
    return open.stream->Content();
}
