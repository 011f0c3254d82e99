/*
 * Declares a collection whose Bind takes the document and the list of entity pointers together. It
 * keeps the shared document pointer for as long as the collection lives, and passes it on to each
 * body part it creates.
 */
#pragma once
// The attachments of a message as they were when the collection was read.

#include "platform/cdo/Cdo.h"
#include "platform/cdo/MimeDocument.h"
#include "platform/com/ComError.h"
#include "platform/com/ComObject.h"

#include <memory>
#include <vector>

class CCdoBodyParts : public IBodyParts, public IComErrorSource, public CComObjectRootBase
{
public:
    void Bind(std::shared_ptr<CMimeDocument> document, std::vector<CMimePart*> parts);

    HRESULT InternalQueryInterface(REFIID iid, void** object);

    HRESULT get_Count(LONG* count) override;
    HRESULT get_Item(LONG index, IBodyPart** part) override;
    HRESULT GetErrorDescription(BSTR* description) override;

private:
    std::shared_ptr<CMimeDocument> m_document;
    std::vector<CMimePart*> m_parts;
};
