#pragma once
// The transport event that the SMTP service raises for every message after categorizing it, as a
// sink implements it, and the question whether the service may keep a sink object for later
// messages.

#include "platform/com/ComBase.h"
#include "platform/smtpsvc/MailMsg.h"

inline constexpr IID IID_IMailTransportOnPostCategorize = {
    0x76719653, 0x05A6, 0x11D2, {0x9D, 0xFD, 0x00, 0xC0, 0x4F, 0xA3, 0x22, 0xBA}};
inline constexpr IID IID_IEventIsCacheable = {
    0x22625594, 0xD822, 0x11D1, {0x9F, 0xF7, 0x00, 0xC0, 0x4F, 0xA3, 0x73, 0x48}};

struct IMailTransportOnPostCategorize : IUnknown
{
    // The message object as the service holds it; the service here completes synchronously and
    // passes no notification object and no context.
    virtual HRESULT OnMessagePostCategorize(IMailMsgProperties* message, IMailMsgNotify* notify,
                                            void* context) = 0;

protected:
    ~IMailTransportOnPostCategorize() = default;
};

struct IEventIsCacheable : IUnknown
{
    // S_OK when the service may keep the sink object and call it again.
    virtual HRESULT IsCacheable() = 0;

protected:
    ~IEventIsCacheable() = default;
};
