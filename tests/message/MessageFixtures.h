/*
 * ComReleaser and MessagePtr let the tests hold reference-counted objects in unique_ptr, and
 * MakeMessage builds each message by running content, a fixed sender and recipients through the
 * categorizer. In CFaultyMessage, each fail field set to anything but S_OK is returned by its
 * matching call instead of forwarding. A non-zero reportedSize replaces the real size, and
 * readCalls and references record how the wrapper was used. The wrapper holds one reference on the
 * inner message for its whole life, while its own count never destroys it.
 */
#pragma once
// Messages of the SMTP service stand-in for the tests, and a message that forwards to a real one
// while counting content reads and failing the operations a test chooses.

#include "platform/smtpsvc/Categorizer.h"

#include <memory>
#include <string>
#include <vector>

struct ComReleaser
{
    // Gives back a reference with Release instead of deleting the object.
    template <class T> void operator()(T* object) const
    {
        if (object != nullptr)
            object->Release();
    }
};
using MessagePtr = std::unique_ptr<CMailMessage, ComReleaser>;

// The categorizer's result is adopted as returned, with no extra AddRef, so MessagePtr's Release
// balances it.
inline MessagePtr MakeMessage(const std::string& content, const std::vector<std::string>& recipients = {},
                              const std::vector<std::string>& localDomains = {})
{
    return MessagePtr(CCategorizer(localDomains).Categorize(content, "<sender@example.com>", recipients));
}

class CFaultyMessage final : public IMailMsgProperties
{
public:
    explicit CFaultyMessage(CMailMessage* inner) : m_inner(inner) { m_inner->AddRef(); }
    ~CFaultyMessage() { m_inner->Release(); }

    HRESULT failQuery = S_OK;
    HRESULT failContentSize = S_OK;
    HRESULT failRead = S_OK;
    HRESULT failWrite = S_OK;
    HRESULT failSetSize = S_OK;
    DWORD reportedSize = 0; // when not 0, the content size the message claims
    int readCalls = 0;
    // Starts at 1 for the owner on the stack. AddRef and Release only move this number, so a test
    // can read how many references the stream holds.
    ULONG references = 1;

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // A set failQuery refuses every interface, the recipient list included; otherwise each
        // interface but IContentBuffer comes from the inner message.
        if (failQuery != S_OK)
        {
            *object = nullptr;
            return failQuery;
        }
        // The faults are on the content calls, which a lent or taken-over buffer would bypass.
        if (iid == IID_IContentBuffer)
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return m_inner->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; } // lives on the test's stack
    HRESULT Commit(IMailMsgNotify* notify) override { return m_inner->Commit(notify); }
    HRESULT GetContentSize(DWORD* size, IMailMsgNotify* notify) override
    {
        if (failContentSize != S_OK)
            return failContentSize;
        // The override applies only when reportedSize is non-zero, so a size of 0 cannot be
        // claimed this way.
        if (reportedSize != 0)
        {
            *size = reportedSize;
            return S_OK;
        }
        return m_inner->GetContentSize(size, notify);
    }
    HRESULT SetContentSize(DWORD size, IMailMsgNotify* notify) override
    {
        return failSetSize != S_OK ? failSetSize : m_inner->SetContentSize(size, notify);
    }
    HRESULT ReadContent(DWORD offset, DWORD length, DWORD* read, BYTE* buffer,
                        IMailMsgNotify* notify) override
    {
        // Counted before the failure check, so a failed read still counts as a call.
        ++readCalls;
        return failRead != S_OK ? failRead : m_inner->ReadContent(offset, length, read, buffer, notify);
    }
    HRESULT WriteContent(DWORD offset, DWORD length, DWORD* written, const BYTE* buffer,
                         IMailMsgNotify* notify) override
    {
        return failWrite != S_OK ? failWrite : m_inner->WriteContent(offset, length, written, buffer, notify);
    }
    HRESULT GetStringA(DWORD id, DWORD capacity, char* buffer) override
    {
        return m_inner->GetStringA(id, capacity, buffer);
    }
    HRESULT PutStringA(DWORD id, const char* value) override { return m_inner->PutStringA(id, value); }
    HRESULT GetDWORD(DWORD id, DWORD* value) override { return m_inner->GetDWORD(id, value); }
    HRESULT PutDWORD(DWORD id, DWORD value) override { return m_inner->PutDWORD(id, value); }

private:
    CMailMessage* m_inner;
};
