/*
 * Serves a list of entity pointers, fixed at Bind, as a COM collection numbered from one. Each
 * get_Item call creates a new body part object over the listed entity and the same shared
 * document, so two calls with one index give two objects on one entity.
 */
#include "platform/cdo/CdoBodyParts.h"

#include "platform/cdo/CdoBodyPart.h"
#include "platform/cdo/CdoError.h"

#include <string>

void CCdoBodyParts::Bind(std::shared_ptr<CMimeDocument> document, std::vector<CMimePart*> parts)
{
    m_document = std::move(document);
    m_parts = std::move(parts);
}

HRESULT CCdoBodyParts::InternalQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IUnknown || iid == IID_IBodyParts)
        *object = static_cast<IBodyParts*>(this);
    else if (iid == IID_IComErrorSource)
        *object = static_cast<IComErrorSource*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT CCdoBodyParts::get_Count(LONG* count)
{
    // get_Count clears the earlier description itself, as Guard does for the other calls.
    CCdoError::Clear();
    if (count == nullptr)
        return CCdoError::Fail(E_POINTER, u"No place for the count.");
    *count = static_cast<LONG>(m_parts.size());
    return S_OK;
}

HRESULT CCdoBodyParts::get_Item(LONG index, IBodyPart** part)
{
    return CCdoError::Guard(
        [&]
        {
            if (part == nullptr)
                return CCdoError::Fail(E_POINTER, u"No place for the body part.");
            *part = nullptr;
            // Indices run from 1 to the size. With two parts, index 3 fails with "There is no body
            // part 3; the collection holds 2.", and 0 or a negative index fails likewise.
            if (index < 1 || static_cast<size_t>(index) > m_parts.size())
            {
                const std::string text = "There is no body part " + std::to_string(index) +
                                         "; the collection holds " + std::to_string(m_parts.size()) + ".";
                return CCdoError::Fail(E_INVALIDARG, std::u16string(text.begin(), text.end()));
            }
            return CCdoBodyPart::Create(m_document, m_parts[static_cast<size_t>(index) - 1], part);
        });
}

HRESULT CCdoBodyParts::GetErrorDescription(BSTR* description)
{
    return CCdoError::Describe(description);
}
