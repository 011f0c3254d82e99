#pragma once
// The SMTP service's message as it hands it to an event sink: the message object with its
// string and DWORD properties and its MIME content, and its recipient list with per-recipient
// string properties. Declared once here, so the service, the sink and the engine agree on the
// slot order.

#include "platform/com/ComBase.h"
#include "platform/win32/SystemMessage.h"

// Message properties.
constexpr DWORD MAILMSG_PROP_SIZE = 0x101F;        // DWORD: size of the content in bytes
constexpr DWORD MAILMSG_PROP_SENDER_SMTP = 0x1002; // string: SMTP sender address of the envelope
constexpr DWORD MAILMSG_PROP_MESSAGE_ID = 0x1020;  // string: the Message-ID header's value
constexpr DWORD MAILMSG_PROP_SUBJECT = 0x1021;     // string: the Subject header's value
// Recipient properties.
constexpr DWORD MAILMSG_RCPT_ADDRESS_SMTP = 0x2009; // string: the recipient's SMTP address
constexpr DWORD MAILMSG_RCPT_LOCAL_DOMAIN = 0x2012; // string: set on recipients of a local domain

// A property that the message or recipient does not hold.
constexpr HRESULT MAILMSG_E_PROPNOTFOUND = HRESULT_FROM_WIN32(1168); // ERROR_NOT_FOUND
// A string property asked for with a buffer too small; the buffer holds what fits.
constexpr HRESULT MAILMSG_E_BUFFERTOOSMALL = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
// A property of another type than the one asked for.
constexpr HRESULT MAILMSG_E_PROPTYPE = HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);

// Completion notification of asynchronous calls. The service here completes every call before it
// returns, so callers pass nullptr.
struct IMailMsgNotify;

inline constexpr IID IID_IMailMsgProperties = {
    0x6F3C1A52, 0x5B0E, 0x4C7D, {0x9A, 0x41, 0x2E, 0x8B, 0x7D, 0x0C, 0x3F, 0x19}};
inline constexpr IID IID_IMailMsgRecipients = {
    0x19507FE0, 0xA892, 0x11D1, {0xAA, 0x91, 0x00, 0xAA, 0x00, 0x6B, 0xC8, 0x0B}};

struct IMailMsgProperties : IUnknown
{
    // Makes the content and properties written so far the message's own.
    virtual HRESULT Commit(IMailMsgNotify* notify) = 0;
    virtual HRESULT GetContentSize(DWORD* size, IMailMsgNotify* notify) = 0;
    // Cuts or extends (with zero bytes) the content.
    virtual HRESULT SetContentSize(DWORD size, IMailMsgNotify* notify) = 0;
    // Reads up to `length` bytes from `offset`; `read` gets the count (0 at or past the end).
    virtual HRESULT ReadContent(DWORD offset, DWORD length, DWORD* read, BYTE* buffer,
                                IMailMsgNotify* notify) = 0;
    // Writes `length` bytes at `offset`, growing the content (gaps are zero-filled).
    virtual HRESULT WriteContent(DWORD offset, DWORD length, DWORD* written, const BYTE* buffer,
                                 IMailMsgNotify* notify) = 0;
    // Copies a string property, NUL-terminated, into a buffer of `capacity` characters.
    virtual HRESULT GetStringA(DWORD propertyId, DWORD capacity, char* buffer) = 0;
    virtual HRESULT PutStringA(DWORD propertyId, const char* value) = 0;
    virtual HRESULT GetDWORD(DWORD propertyId, DWORD* value) = 0;
    virtual HRESULT PutDWORD(DWORD propertyId, DWORD value) = 0;

protected:
    ~IMailMsgProperties() = default;
};

struct IMailMsgRecipients : IUnknown
{
    virtual HRESULT Count(DWORD* count) = 0;
    // A string property of the recipient at `index` (0 to count - 1), as GetStringA above.
    virtual HRESULT GetStringA(DWORD index, DWORD propertyId, DWORD capacity, char* buffer) = 0;
    virtual HRESULT PutStringA(DWORD index, DWORD propertyId, const char* value) = 0;

protected:
    ~IMailMsgRecipients() = default;
};
