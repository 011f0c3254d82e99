/*
 * Keeps one mail message in memory behind three COM interfaces: string and DWORD properties in a
 * map, a list of per-recipient property maps, and the content in a shared string. Every member
 * that touches that state takes m_lock, so the service's threads and a sink can use one message at
 * once. ViewContent lends the content through keeper objects that share the string. Each write
 * goes through WritableContent, which copies the content first while any keeper holds it, so a
 * lent view never sees a change. TakeContent and SetContent replace the shared string whole
 * instead of writing into it.
 */
#include "platform/smtpsvc/MailMessage.h"

#include "platform/com/UnknownImpl.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

CMailMessage* CMailMessage::Create()
{
    // The object starts with one reference, so the caller owns it and frees it with Release; the
    // destructor is private, so only Release deletes it.
    return new CMailMessage();
}

HRESULT CMailMessage::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // IID_IUnknown gives the IMailMsgProperties pointer, so a query for IUnknown returns the same
    // pointer whichever interface it is asked through.
    if (iid == IID_IUnknown || iid == IID_IMailMsgProperties)
        *object = static_cast<IMailMsgProperties*>(this);
    else if (iid == IID_IMailMsgRecipients)
        *object = static_cast<IMailMsgRecipients*>(this);
    else if (iid == IID_IContentBuffer)
        *object = static_cast<IContentBuffer*>(this);
    else
        return E_NOINTERFACE;
    // Each interface pointer handed out holds a reference of its own.
    AddRef();
    return S_OK;
}

ULONG CMailMessage::AddRef()
{
    return ++m_references;
}

ULONG CMailMessage::Release()
{
    // The count is atomic, so of two threads releasing at once only one sees zero; left comes from
    // the decrement and is never read from the member after delete.
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CMailMessage::Commit(IMailMsgNotify* /*notify*/)
{
    std::lock_guard lock(m_lock);
    // Nothing is stored by a commit: it only counts, and SetContent sets the count back to zero.
    ++m_commits;
    return S_OK;
}

HRESULT CMailMessage::GetContentSize(DWORD* size, IMailMsgNotify* /*notify*/)
{
    if (size == nullptr)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *size = static_cast<DWORD>(m_content->size());
    return S_OK;
}

HRESULT CMailMessage::SetContentSize(DWORD size, IMailMsgNotify* /*notify*/)
{
    std::lock_guard lock(m_lock);
    try
    {
        // Extending fills with zero bytes, and a content lent as a view gets a copy first, so the
        // view keeps its size; a failed allocation in the copy or the growth gives E_OUTOFMEMORY.
        WritableContent(size).resize(size, '\0');
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CMailMessage::ReadContent(DWORD offset, DWORD length, DWORD* read, BYTE* buffer,
                                  IMailMsgNotify* /*notify*/)
{
    if (read == nullptr || (buffer == nullptr && length != 0))
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *read = 0;
    const std::string& content = *m_content;
    // An offset at or past the end is no error: it reads zero bytes.
    if (offset >= content.size())
        return S_OK;
    // Example: with 10 bytes of content, offset 8 and length 5, count is min(5, 2) = 2.
    const std::size_t count = std::min<std::size_t>(length, content.size() - offset);
    std::memcpy(buffer, content.data() + offset, count);
    *read = static_cast<DWORD>(count);
    return S_OK;
}

namespace
{
// Room for at least size bytes, doubling the room where memory allows; a message too large to
// double still gets the exact room it needs.
void ReserveGeometrically(std::string& content, std::size_t size)
{
    try
    {
        // Example: a capacity of 1000 with 1010 bytes needed reserves max(1010, 2000) = 2000
        // bytes, so the next chunks fit without another reallocation.
        content.reserve(std::max(size, 2 * content.capacity()));
    }
    catch (const std::bad_alloc&)
    {
        // A throw here too reaches the caller, whose catch gives E_OUTOFMEMORY.
        content.reserve(size);
    }
}

// Keeps a lent content alive and unchanged: writes go to a copy while any keeper is out.
class CContentKeeper final : public CUnknownImplT<IUnknown>
{
public:
    // The keeper's reference raises the string's use count, which WritableContent and
    // MoveContentOut read to tell that a view is lent.
    explicit CContentKeeper(std::shared_ptr<const std::string> content) : m_content(std::move(content)) {}

private:
    ~CContentKeeper() override = default;
    std::shared_ptr<const std::string> m_content;
};
} // namespace

std::string& CMailMessage::WritableContent(std::size_t size)
{
    // Only the lock hands out keepers, so a count of one cannot rise while it is held.
    if (m_content.use_count() > 1)
    {
        // The copy becomes the message's content; the old string lives on for the keepers alone
        // and is freed when the last of them is released.
        auto copy = std::make_shared<std::string>();
        // Room for the larger of the two sizes up front, so the write that follows does not
        // reallocate the copy again.
        copy->reserve(std::max(size, m_content->size()));
        copy->assign(*m_content);
        m_content = std::move(copy);
    }
    std::string& content = *m_content;
    // A message arrives in many small chunks: growing the room geometrically keeps writing it
    // linear, where growing to the exact size would copy everything for every chunk.
    if (content.capacity() < size)
        ReserveGeometrically(content, size);
    return content;
}

HRESULT CMailMessage::WriteContent(DWORD offset, DWORD length, DWORD* written, const BYTE* buffer,
                                   IMailMsgNotify* /*notify*/)
{
    if (buffer == nullptr && length != 0)
        return E_POINTER;
    // Set to zero before any check, so a failed call reports nothing written.
    if (written != nullptr)
        *written = 0;
    // Summed in 64 bits so the sum cannot wrap: offset 4294967290 with length 10 passes the
    // largest DWORD and is refused.
    if (std::uint64_t(offset) + length > std::numeric_limits<DWORD>::max())
        return E_INVALIDARG; // the content's size must stay within a DWORD
    std::lock_guard lock(m_lock);
    std::string* content = nullptr;
    try
    {
        // Example: offset 10 and length 5 on 4 bytes of content give an end of 15; the content is
        // resized to 15 with bytes 4 to 9 zero, then the 5 bytes land at 10.
        const std::size_t end = std::size_t(offset) + length;
        content = &WritableContent(end);
        if (content->size() < end)
            content->resize(end, '\0');
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    // With length 0 nothing is copied, so buffer may then be null.
    if (length != 0)
        std::memcpy(content->data() + offset, buffer, length);
    if (written != nullptr)
        *written = length;
    return S_OK;
}

HRESULT CMailMessage::CopyString(const PropertyMap& properties, DWORD propertyId, DWORD capacity,
                                 char* buffer)
{
    // A capacity of zero is refused, as capacity - 1 in unsigned arithmetic would wrap to the
    // largest DWORD.
    if (buffer == nullptr || capacity == 0)
        return E_INVALIDARG;
    const auto found = properties.find(propertyId);
    if (found == properties.end())
        return MAILMSG_E_PROPNOTFOUND;
    // A property put by PutDWORD holds a DWORD, so asking for it as a string gives
    // MAILMSG_E_PROPTYPE.
    const std::string* text = std::get_if<std::string>(&found->second);
    if (text == nullptr)
        return MAILMSG_E_PROPTYPE;
    // Example: capacity 4 and the text "hello" copy three characters and the NUL, giving "hel" and
    // MAILMSG_E_BUFFERTOOSMALL.
    const std::size_t count = std::min<std::size_t>(text->size(), capacity - 1);
    std::memcpy(buffer, text->data(), count);
    buffer[count] = '\0';
    return count < text->size() ? MAILMSG_E_BUFFERTOOSMALL : S_OK;
}

HRESULT CMailMessage::GetStringA(DWORD propertyId, DWORD capacity, char* buffer)
{
    std::lock_guard lock(m_lock);
    return CopyString(m_properties, propertyId, capacity, buffer);
}

HRESULT CMailMessage::PutStringA(DWORD propertyId, const char* value)
{
    if (value == nullptr)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    // Replaces any value already held under the id, a DWORD one included, which afterwards reads
    // only as a string.
    m_properties[propertyId] = std::string(value);
    return S_OK;
}

HRESULT CMailMessage::GetDWORD(DWORD propertyId, DWORD* value)
{
    if (value == nullptr)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    const auto found = m_properties.find(propertyId);
    if (found == m_properties.end())
        return MAILMSG_E_PROPNOTFOUND;
    const DWORD* number = std::get_if<DWORD>(&found->second);
    if (number == nullptr)
        return MAILMSG_E_PROPTYPE;
    *value = *number;
    return S_OK;
}

HRESULT CMailMessage::PutDWORD(DWORD propertyId, DWORD value)
{
    std::lock_guard lock(m_lock);
    m_properties[propertyId] = value;
    return S_OK;
}

HRESULT CMailMessage::Count(DWORD* count)
{
    if (count == nullptr)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *count = static_cast<DWORD>(m_recipients.size());
    return S_OK;
}

HRESULT CMailMessage::GetStringA(DWORD index, DWORD propertyId, DWORD capacity, char* buffer)
{
    std::lock_guard lock(m_lock);
    // The index is checked under the same lock as its use, so a recipient added at once by another
    // thread cannot change the bounds in between.
    if (index >= m_recipients.size())
        return E_INVALIDARG;
    return CopyString(m_recipients[index], propertyId, capacity, buffer);
}

HRESULT CMailMessage::PutStringA(DWORD index, DWORD propertyId, const char* value)
{
    if (value == nullptr)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (index >= m_recipients.size())
        return E_INVALIDARG;
    m_recipients[index][propertyId] = std::string(value);
    return S_OK;
}

DWORD CMailMessage::AddRecipient(const std::string& address)
{
    std::lock_guard lock(m_lock);
    // The new recipient holds its SMTP address only; the returned index is its place in the list,
    // as Count and the indexed calls use it.
    m_recipients.emplace_back();
    m_recipients.back()[MAILMSG_RCPT_ADDRESS_SMTP] = address;
    return static_cast<DWORD>(m_recipients.size() - 1);
}

HRESULT CMailMessage::ViewContent(const char** data, std::size_t* size, IUnknown** keeper)
{
    if (data == nullptr || size == nullptr || keeper == nullptr)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *keeper = new (std::nothrow) CContentKeeper(m_content);
    if (*keeper == nullptr)
        return E_OUTOFMEMORY;
    (*keeper)->AddRef();
    *data = m_content->data();
    *size = m_content->size();
    return S_OK;
}

HRESULT CMailMessage::TakeContent(std::string* content)
{
    if (content == nullptr)
        return E_POINTER;
    if (content->size() > std::numeric_limits<DWORD>::max())
        return E_INVALIDARG; // the content's size must stay within a DWORD
    try
    {
        // The string is moved in before the lock is taken, so the shared holder's allocation never
        // runs under it; clear leaves the caller's string empty rather than in an unspecified
        // moved-from state.
        auto taken = std::make_shared<std::string>(std::move(*content));
        content->clear();
        std::lock_guard lock(m_lock);
        // Replacing the pointer, not the string, leaves any lent view on the old content.
        m_content = std::move(taken);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CMailMessage::SetContent(std::string content)
{
    // Built outside the lock, as in TakeContent, so the allocation does not hold it.
    auto set = std::make_shared<std::string>(std::move(content));
    std::lock_guard lock(m_lock);
    m_content = std::move(set);
    m_commits = 0;
}

std::string CMailMessage::GetContent() const
{
    std::lock_guard lock(m_lock);
    // A copy, so later writes to the message do not reach the caller's string.
    return *m_content;
}

std::string CMailMessage::MoveContentOut()
{
    std::lock_guard lock(m_lock);
    // A lent view keeps its string whole because the content is then copied; either way the
    // message gets a new empty string afterwards.
    std::string content = m_content.use_count() > 1 ? *m_content : std::move(*m_content);
    m_content = std::make_shared<std::string>();
    return content;
}

unsigned CMailMessage::GetCommitCount() const
{
    std::lock_guard lock(m_lock);
    return m_commits;
}
