#pragma once
// The SMTP service's message object: properties, MIME content and recipient list, held in
// memory. Thread-safe, as the service's threads and a sink may use one message at once. The
// content is lent as a view and taken over whole (IContentBuffer), so a sink that rewrites a
// large message needs no copy of it on either side; a write while a view is out goes to a copy.

#include "platform/com/ContentBuffer.h"
#include "platform/smtpsvc/MailMsg.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

class CMailMessage final : public IMailMsgProperties, public IMailMsgRecipients, public IContentBuffer
{
public:
    // A new empty message with one reference, owned by the caller.
    static CMailMessage* Create();

    CMailMessage(const CMailMessage&) = delete;
    CMailMessage& operator=(const CMailMessage&) = delete;

    // IUnknown (through either interface).
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IMailMsgProperties
    HRESULT Commit(IMailMsgNotify* notify) override;
    HRESULT GetContentSize(DWORD* size, IMailMsgNotify* notify) override;
    HRESULT SetContentSize(DWORD size, IMailMsgNotify* notify) override;
    HRESULT ReadContent(DWORD offset, DWORD length, DWORD* read, BYTE* buffer,
                        IMailMsgNotify* notify) override;
    HRESULT WriteContent(DWORD offset, DWORD length, DWORD* written, const BYTE* buffer,
                         IMailMsgNotify* notify) override;
    HRESULT GetStringA(DWORD propertyId, DWORD capacity, char* buffer) override;
    HRESULT PutStringA(DWORD propertyId, const char* value) override;
    HRESULT GetDWORD(DWORD propertyId, DWORD* value) override;
    HRESULT PutDWORD(DWORD propertyId, DWORD value) override;

    // IMailMsgRecipients
    HRESULT Count(DWORD* count) override;
    HRESULT GetStringA(DWORD index, DWORD propertyId, DWORD capacity, char* buffer) override;
    HRESULT PutStringA(DWORD index, DWORD propertyId, const char* value) override;

    // IContentBuffer
    HRESULT ViewContent(const char** data, std::size_t* size, IUnknown** keeper) override;
    HRESULT TakeContent(std::string* content) override;

    // The service's own access, for building and delivering the message.
    DWORD AddRecipient(const std::string& address);
    void SetContent(std::string content);
    std::string GetContent() const;
    // The content, moved out of the message (copied only while a view of it is lent); the
    // message is left empty.
    std::string MoveContentOut();
    // How often the content was committed since it was set.
    unsigned GetCommitCount() const;

private:
    using PropertyValue = std::variant<std::string, DWORD>;
    using PropertyMap = std::map<DWORD, PropertyValue>;

    CMailMessage() = default;
    ~CMailMessage() = default;

    static HRESULT CopyString(const PropertyMap& properties, DWORD propertyId, DWORD capacity, char* buffer);
    // The content to write to, with room for at least `size` bytes; its own copy first when a
    // view of it is lent. Called under the lock.
    std::string& WritableContent(std::size_t size);

    std::atomic<ULONG> m_references{1};
    mutable std::mutex m_lock;
    PropertyMap m_properties;
    std::vector<PropertyMap> m_recipients;
    std::shared_ptr<std::string> m_content = std::make_shared<std::string>();
    unsigned m_commits = 0;
};
