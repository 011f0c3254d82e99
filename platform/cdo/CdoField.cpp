/*
 * Implements a field that holds a counted reference to its collection and never writes the
 * document itself. get_Value reads the current header at once, while put_Value only queues a text
 * or a removal, which the collection writes on Update.
 */
#include "platform/cdo/CdoField.h"

#include "platform/cdo/CdoError.h"

void CCdoField::Bind(CComPtrT<CComObjectT<CCdoFields>> fields, std::u16string name)
{
    m_fields = std::move(fields);
    // The header name is taken before the name is moved into m_name. An unusable name yields an
    // empty header, which reads as VT_EMPTY and fails at Update.
    m_header = CCdoFields::HeaderName(name);
    m_name = std::move(name);
}

HRESULT CCdoField::InternalQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IUnknown || iid == IID_IField)
        *object = static_cast<IField*>(this);
    else if (iid == IID_IComErrorSource)
        *object = static_cast<IComErrorSource*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT CCdoField::get_Value(VARIANT* value)
{
    return CCdoError::Guard(
        [&]
        {
            if (value == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the value.");
            return m_fields->ReadValue(m_header, value);
        });
}

HRESULT CCdoField::put_Value(VARIANT value)
{
    return CCdoError::Guard(
        [&]
        {
            if (value.vt == VT_EMPTY || value.vt == VT_NULL)
                m_fields->PutValue(m_header, m_name, std::nullopt);
            else if (value.vt == VT_BSTR)
                m_fields->PutValue(m_header, m_name, BstrToString(value.bstrVal));
            else
                return CCdoError::Fail(E_INVALIDARG, u"A field takes a text value.");
            return S_OK;
        });
}

HRESULT CCdoField::GetErrorDescription(BSTR* description)
{
    return CCdoError::Describe(description);
}
