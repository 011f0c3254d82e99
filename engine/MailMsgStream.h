#pragma once
// A COM stream laid directly over the content of an SMTP message: reading it reads the content,
// writing it writes the content, committing it commits the message. CDO opens and saves the
// message through it. Where the message lends and takes its content whole, so does the stream.

#include "platform/com/ContentBuffer.h"
#include "platform/com/Stream.h"
#include "platform/smtpsvc/MailMsg.h"

#include <atomic>

class CMailMsgStream : public IStream, public IContentBuffer
{
public:
    // Takes a reference on the message (which may be null: the stream then refuses every data
    // operation). The stream starts with no reference of its own; its creator adds the first.
    explicit CMailMsgStream(IMailMsgProperties* message);

    // STG_E_MEDIUMFULL: the message sizes its content with 32 bits, so a size or a write that
    // would take the content to 4 GiB or beyond is refused rather than cut to its low bits.
    static constexpr HRESULT ContentFull = static_cast<HRESULT>(0x80030070);
    CMailMsgStream(const CMailMsgStream&) = delete;
    CMailMsgStream& operator=(const CMailMsgStream&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER length, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER length, DWORD lockType) override;
    HRESULT Stat(STATSTG* statistics, DWORD flags) override;
    HRESULT Clone(IStream** clone) override;

    // IContentBuffer, offered only when the message offers it. Taking a content leaves the
    // position at its end, as writing it would.
    HRESULT ViewContent(const char** data, std::size_t* size, IUnknown** keeper) override;
    HRESULT TakeContent(std::string* content) override;

    virtual ~CMailMsgStream();
    virtual bool IsStream() const { return true; }

    // Whether the stream was created on a message.
    bool IsValid() const { return m_valid != 0; }

private:
    DWORD Size() const { return static_cast<DWORD>(m_stat.cbSize.QuadPart); }
    void SetSizeValue(DWORD size) { m_stat.cbSize.QuadPart = size; }

    std::atomic<LONG> m_references{0};
    BYTE m_valid = 0;
    IMailMsgProperties* m_message = nullptr;
    IContentBuffer* m_buffer = nullptr; // the message's own, when it has one
    DWORD m_position = 0;
    STATSTG m_stat{};
};
