/*
 * Maps field names of the form urn:schemas:mailheader:<field> to header fields of the bound
 * entity, or of the document's top entity when none is bound. Reads go straight to the entity.
 * Puts from fields are queued and written by Update in the order they were made. Each value is
 * flattened to one line and encoded by kind: identifiers as ASCII, address fields and other fields
 * each through their own encoder. Every field object created by get_Item refers back to this
 * collection.
 */
#include "platform/cdo/CdoFields.h"

#include "platform/cdo/CdoError.h"
#include "platform/cdo/CdoField.h"
#include "platform/cdo/CdoObject.h"
#include "platform/cdo/MimeText.h"

#include <algorithm>

namespace
{
constexpr std::string_view kHeaderPrefix = "urn:schemas:mailheader:";

// An identifier's angle brackets and characters are matched by "cid:" references as they are:
// never encoded words.
bool IsIdentifierField(std::string_view header)
{
    return CMimeText::EqualsNoCase(header, "content-id") || CMimeText::EqualsNoCase(header, "message-id");
}

bool IsAddressField(std::string_view header)
{
    // Compares against six address field names without regard to case, so "Reply-To" and
    // "reply-to" both match.
    for (std::string_view name : {"from", "to", "cc", "bcc", "reply-to", "sender"})
        if (CMimeText::EqualsNoCase(header, name))
            return true;
    return false;
}

// A value cannot carry a line break into the header: that would start a new field.
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}
} // namespace

void CCdoFields::Bind(std::shared_ptr<CMimeDocument> document, CMimePart* part)
{
    m_document = std::move(document);
    m_part = part;
}

HRESULT CCdoFields::InternalQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IUnknown || iid == IID_IFields)
        *object = static_cast<IFields*>(this);
    else if (iid == IID_IComErrorSource)
        *object = static_cast<IComErrorSource*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

std::string CCdoFields::HeaderName(const std::u16string& fieldName)
{
    const std::string name = CMimeText::Utf16ToUtf8(fieldName);
    // The prefix matches in any letter case and must be followed by at least one character.
    // "urn:schemas:mailheader:Subject" gives "Subject"; the prefix alone gives an empty name.
    if (name.size() <= kHeaderPrefix.size() ||
        !CMimeText::EqualsNoCase(name.substr(0, kHeaderPrefix.size()), kHeaderPrefix))
        return {};
    // Anything else before the colon would write a field of another name (or several).
    const std::string header = name.substr(kHeaderPrefix.size());
    return CMimeText::IsFieldName(header) ? header : std::string();
}

HRESULT CCdoFields::get_Item(BSTR name, IField** field)
{
    return CCdoError::Guard(
        [&]
        {
            if (field == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the field.");
            *field = nullptr;
            auto created = NewCdoObject<CCdoField>();
            // Any name is accepted here. One that is no header field shows up only as an empty
            // read or as a failure of Update.
            created->Bind(CComPtrT<CComObjectT<CCdoFields>>(static_cast<CComObjectT<CCdoFields>*>(this)),
                          BstrToString(name));
            return HandOut<IField>(created, field);
        });
}

HRESULT CCdoFields::Update()
{
    return CCdoError::Guard(
        [&]
        {
            // The queue is taken out first, so it is empty after Update whatever happens. When one
            // entry fails, the entries before it are already written and those after it are
            // dropped.
            std::vector<PendingValue> pending = std::move(m_pending);
            m_pending.clear();
            for (const PendingValue& item : pending)
            {
                if (item.header.empty())
                    return CCdoError::Fail(E_INVALIDARG,
                                           u"The field \"" + item.fieldName + u"\" cannot be written.");
                // An empty optional is a removal, as put_Value queues for VT_EMPTY and VT_NULL.
                if (!item.value)
                {
                    Target().RemoveHeader(item.header);
                    continue;
                }
                const std::string text = OneLine(CMimeText::Utf16ToUtf8(*item.value));
                Target().SetHeader(item.header,
                                   IsIdentifierField(item.header) ? CMimeText::AsciiIdentifier(text)
                                   : IsAddressField(item.header)  ? CMimeText::EncodeAddressText(text)
                                                                  : CMimeText::EncodeHeaderText(text));
            }
            return S_OK;
        });
}

HRESULT CCdoFields::GetErrorDescription(BSTR* description)
{
    return CCdoError::Describe(description);
}

HRESULT CCdoFields::ReadValue(const std::string& header, VARIANT* value)
{
    // VariantInit makes an absent field, or an empty header name, come back as VT_EMPTY with S_OK
    // rather than as a failure.
    VariantInit(value);
    if (header.empty() || !Target().HasHeader(header))
        return S_OK;
    BSTR text = SysAllocString(m_document->HeaderText(Target(), header));
    if (text == nullptr)
        return CCdoError::Fail(E_OUTOFMEMORY, u"Not enough memory.");
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
}

void CCdoFields::PutValue(const std::string& header, const std::u16string& fieldName,
                          std::optional<std::u16string> value)
{
    m_pending.push_back({header, fieldName, std::move(value)});
}
