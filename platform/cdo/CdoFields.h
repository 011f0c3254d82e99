#pragma once
// The header fields of the message or of one body part, by their names
// "urn:schemas:mailheader:<field>". Values put on a field are kept until Update writes them.

#include "platform/cdo/Cdo.h"
#include "platform/cdo/MimeDocument.h"
#include "platform/com/ComError.h"
#include "platform/com/ComObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCdoFields : public IFields, public IComErrorSource, public CComObjectRootBase
{
public:
    // part nullptr: the message's own fields (its top entity, whatever it becomes).
    void Bind(std::shared_ptr<CMimeDocument> document, CMimePart* part);

    HRESULT InternalQueryInterface(REFIID iid, void** object);

    HRESULT get_Item(BSTR name, IField** field) override;
    HRESULT Update() override;
    HRESULT GetErrorDescription(BSTR* description) override;

    // For the fields: the header name of a field name, empty when it is no header field.
    static std::string HeaderName(const std::u16string& fieldName);
    HRESULT ReadValue(const std::string& header, VARIANT* value);
    void PutValue(const std::string& header, const std::u16string& fieldName,
                  std::optional<std::u16string> value);

private:
    struct PendingValue
    {
        std::string header;
        std::u16string fieldName;
        std::optional<std::u16string> value; // none: remove the field
    };

    CMimePart& Target() const { return m_part != nullptr ? *m_part : m_document->Root(); }

    std::shared_ptr<CMimeDocument> m_document;
    CMimePart* m_part = nullptr;
    std::vector<PendingValue> m_pending;
};
