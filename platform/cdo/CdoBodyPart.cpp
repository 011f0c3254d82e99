/*
 * Exposes one MIME entity of a shared document as a COM body part. Create binds the new object to
 * the document and entity before handing it out, so a caller never holds an unbound one.
 * get_Fields hands out a new fields collection bound to the same document and entity. get_FileName
 * converts the entity's UTF-8 file name to a BSTR. Failed calls leave their description through
 * CCdoError for GetErrorDescription.
 */
#include "platform/cdo/CdoBodyPart.h"

#include "platform/cdo/CdoError.h"
#include "platform/cdo/CdoFields.h"
#include "platform/cdo/CdoObject.h"
#include "platform/cdo/MimeText.h"

void CCdoBodyPart::Bind(std::shared_ptr<CMimeDocument> document, CMimePart* part)
{
    m_document = std::move(document);
    m_part = part;
}

HRESULT CCdoBodyPart::Create(std::shared_ptr<CMimeDocument> document, CMimePart* part, IBodyPart** out)
{
    auto created = NewCdoObject<CCdoBodyPart>();
    created->Bind(std::move(document), part);
    return HandOut<IBodyPart>(created, out);
}

HRESULT CCdoBodyPart::InternalQueryInterface(REFIID iid, void** object)
{
    // IUnknown answers with the IBodyPart base; any other unknown IID returns E_NOINTERFACE and
    // leaves *object untouched.
    if (iid == IID_IUnknown || iid == IID_IBodyPart)
        *object = static_cast<IBodyPart*>(this);
    else if (iid == IID_IComErrorSource)
        *object = static_cast<IComErrorSource*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT CCdoBodyPart::get_Fields(IFields** fields)
{
    return CCdoError::Guard(
        [&]
        {
            if (fields == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the fields.");
            *fields = nullptr;
            auto created = NewCdoObject<CCdoFields>();
            created->Bind(m_document, m_part);
            return HandOut<IFields>(created, fields);
        });
}

HRESULT CCdoBodyPart::get_FileName(BSTR* name)
{
    return CCdoError::Guard(
        [&]
        {
            if (name == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the file name.");
            *name = SysAllocString(CMimeText::Utf8ToUtf16(m_part->FileName()));
            return *name != nullptr ? S_OK : CCdoError::Fail(E_OUTOFMEMORY, u"Not enough memory.");
        });
}

HRESULT CCdoBodyPart::GetErrorDescription(BSTR* description)
{
    return CCdoError::Describe(description);
}
