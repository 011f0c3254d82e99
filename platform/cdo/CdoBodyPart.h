#pragma once
// One body part of a message: its fields and its file name.

#include "platform/cdo/Cdo.h"
#include "platform/cdo/MimeDocument.h"
#include "platform/com/ComError.h"
#include "platform/com/ComObject.h"

#include <memory>

class CCdoBodyPart : public IBodyPart, public IComErrorSource, public CComObjectRootBase
{
public:
    void Bind(std::shared_ptr<CMimeDocument> document, CMimePart* part);
    // A new body part object for the entity, handed out with one reference.
    static HRESULT Create(std::shared_ptr<CMimeDocument> document, CMimePart* part, IBodyPart** out);

    HRESULT InternalQueryInterface(REFIID iid, void** object);

    HRESULT get_Fields(IFields** fields) override;
    HRESULT get_FileName(BSTR* name) override;
    HRESULT GetErrorDescription(BSTR* description) override;

private:
    // The document keeps the entity alive as long as this object lives.
    std::shared_ptr<CMimeDocument> m_document;
    CMimePart* m_part = nullptr;
};
