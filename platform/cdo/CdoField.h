/*
 * Declares a field that keeps its concrete collection object alive through a counted reference and
 * calls that object's ReadValue and PutValue. The name is kept as given, and the header name as
 * derived at Bind.
 */
#pragma once
// One field of a fields collection; it reads and puts through its collection.

#include "platform/cdo/Cdo.h"
#include "platform/cdo/CdoFields.h"
#include "platform/com/ComError.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtrT.h"

#include <string>

class CCdoField : public IField, public IComErrorSource, public CComObjectRootBase
{
public:
    void Bind(CComPtrT<CComObjectT<CCdoFields>> fields, std::u16string name);

    HRESULT InternalQueryInterface(REFIID iid, void** object);

    HRESULT get_Value(VARIANT* value) override;
    HRESULT put_Value(VARIANT value) override;
    HRESULT GetErrorDescription(BSTR* description) override;

private:
    CComPtrT<CComObjectT<CCdoFields>> m_fields;
    std::u16string m_name;
    std::string m_header;
};
