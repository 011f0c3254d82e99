/*
 * Wraps another IMessage and forwards only the data source and the text and HTML body getters and
 * setters to it, answering E_NOTIMPL for every other member. A test can then drive the engine
 * through a message that offers its bodies only as properties. The wrapper keeps the inner message
 * in a COM smart pointer for its whole life.
 */
#pragma once
// A message's bodies through the properties only, as any message class but ours offers them: the
// engine then reads and writes them as UTF-16 text, never as lent bytes.

#include "platform/cdo/Cdo.h"
#include "platform/com/ComPtrT.h"
#include "platform/com/UnknownImpl.h"

class CPropertiesOnly final : public CUnknownImplT<IMessage, IID_IMessage>
{
public:
    explicit CPropertiesOnly(IMessage* inner) : m_inner(inner) {}

    HRESULT get_DataSource(IDataSource** source) override { return m_inner->get_DataSource(source); }
    HRESULT get_From(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_From(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Subject(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Subject(BSTR) override { return E_NOTIMPL; }
    HRESULT get_To(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_CC(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_SentOn(DATE*) override { return E_NOTIMPL; }
    HRESULT get_TextBodyPart(IBodyPart**) override { return E_NOTIMPL; }
    HRESULT get_HTMLBodyPart(IBodyPart**) override { return E_NOTIMPL; }
    // The body calls pass the BSTR straight through, so text reaches the inner message only as
    // UTF-16 strings. It never goes through body parts, which the part getters above refuse.
    HRESULT get_TextBody(BSTR* text) override { return m_inner->get_TextBody(text); }
    HRESULT put_TextBody(BSTR text) override { return m_inner->put_TextBody(text); }
    HRESULT get_HTMLBody(BSTR* html) override { return m_inner->get_HTMLBody(html); }
    HRESULT put_HTMLBody(BSTR html) override { return m_inner->put_HTMLBody(html); }
    HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
    HRESULT get_Attachments(IBodyParts**) override { return E_NOTIMPL; }
    HRESULT AddAttachment(BSTR, BSTR, BSTR, IBodyPart**) override { return E_NOTIMPL; }
    HRESULT AddRelatedBodyPart(BSTR, BSTR, LONG, BSTR, BSTR, IBodyPart**) override { return E_NOTIMPL; }

private:
    CComPtrT<IMessage> m_inner;
};
