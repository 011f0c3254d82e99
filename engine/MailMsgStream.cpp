/*
 * Presents an SMTP message's content as an IStream by forwarding each call to the message at a
 * 32-bit position kept by the stream. The stream keeps its own copy of the content size in the
 * STATSTG it reports. That copy is updated by construction, Write, SetSize and TakeContent, and
 * Read, Seek and CopyTo check against it rather than asking the message again. When the message
 * answers for IContentBuffer, the stream keeps that interface and passes ViewContent and
 * TakeContent straight to it; otherwise both return E_NOTIMPL and QueryInterface refuses the
 * interface.
 */
#include "engine/MailMsgStream.h"

#include <cstdio>
#include <memory>
#include <new>

namespace
{
// The largest size a DWORD can hold; a content size or end position above it is refused with
// ContentFull.
constexpr ULONGLONG kMaxContentSize = 0xFFFFFFFFull;

// Debugger output: here the service's error output.
void WriteDebugOutput(const char* text)
{
    std::fputs(text, stderr);
}
} // namespace

CMailMsgStream::CMailMsgStream(IMailMsgProperties* message)
{
    if (message == nullptr)
        return;
    m_message = message;
    m_message->AddRef();
    // The content buffer is optional: without it the stream still works through reads and writes,
    // and QueryInterface withholds IContentBuffer.
    if (FAILED(m_message->QueryInterface(IID_IContentBuffer, reinterpret_cast<void**>(&m_buffer))))
        m_buffer = nullptr;
    DWORD size = 0;
    const HRESULT result = m_message->GetContentSize(&size, nullptr);
    // A failed size query is logged and the size treated as 0, so Read returns nothing until a
    // write or SetSize grows it.
    if (result != S_OK)
    {
        size = 0;
        char text[64];
        std::snprintf(text, sizeof text, "GetContentSize hr %08lx\n",
                      static_cast<unsigned long>(static_cast<DWORD>(result)));
        WriteDebugOutput(text);
    }
    SetSizeValue(size);
    m_stat.ctime = GetSystemTimeAsFileTime();
    // Only reached with a message; a null one leaves the stream invalid, and every data call
    // returns E_UNEXPECTED.
    m_valid = 1;
}

CMailMsgStream::~CMailMsgStream()
{
    if (m_buffer != nullptr)
        m_buffer->Release();
    if (m_message != nullptr)
        m_message->Release();
}

HRESULT CMailMsgStream::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IStream)
        *object = static_cast<IStream*>(this);
    else if (iid == IID_IContentBuffer && m_buffer != nullptr)
        *object = static_cast<IContentBuffer*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CMailMsgStream::AddRef()
{
    return static_cast<ULONG>(++m_references);
}

ULONG CMailMsgStream::Release()
{
    // The count after the decrement comes from the same atomic operation, so only one caller sees
    // 0 and deletes the object.
    const LONG left = --m_references;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT CMailMsgStream::Read(void* buffer, ULONG count, ULONG* read)
{
    if (m_message == nullptr)
        return E_UNEXPECTED;
    if (read == nullptr)
        return STG_E_INVALIDPOINTER;
    *read = 0;
    // At the recorded end, or on empty content, the message is not asked at all: S_OK with *read
    // 0.
    if (count == 0 || Size() == 0 || m_position == Size())
        return S_OK;
    DWORD bytesRead = 0;
    const HRESULT result =
        m_message->ReadContent(m_position, count, &bytesRead, static_cast<BYTE*>(buffer), nullptr);
    if (SUCCEEDED(result))
    {
        *read = bytesRead;
        m_position += bytesRead;
        m_stat.atime = GetSystemTimeAsFileTime();
    }
    return result;
}

HRESULT CMailMsgStream::Write(const void* buffer, ULONG count, ULONG* written)
{
    if (m_message == nullptr)
        return E_UNEXPECTED;
    if (written != nullptr)
        *written = 0;
    if (count == 0)
        return S_OK;
    // Checked in 64 bits: a position of 0xFFFFFF00 plus a count of 0x200 gives 0x100000100, above
    // the limit, where 32-bit arithmetic would wrap to 0x100.
    if (ULONGLONG{m_position} + count > kMaxContentSize)
        return ContentFull;
    DWORD bytesWritten = 0;
    const HRESULT result =
        m_message->WriteContent(m_position, count, &bytesWritten, static_cast<const BYTE*>(buffer), nullptr);
    if (SUCCEEDED(result))
    {
        m_position += bytesWritten;
        // A write past the end grows the recorded size; a write inside the content leaves it.
        if (m_position > Size())
            SetSizeValue(m_position);
        if (written != nullptr)
            *written = bytesWritten;
        m_stat.mtime = GetSystemTimeAsFileTime();
    }
    return result;
}

HRESULT CMailMsgStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    if (m_message == nullptr)
        return E_UNEXPECTED;
    HRESULT result = S_OK;
    const ULONGLONG distance = static_cast<ULONGLONG>(move.QuadPart);
    if ((distance >> 32) != 0)
        result = STG_E_WRITEFAULT; // negative or beyond any content a DWORD can size
    else if (origin == STREAM_SEEK_SET || origin == STREAM_SEEK_CUR || origin == STREAM_SEEK_END)
    {
        ULONGLONG target = distance;
        if (origin == STREAM_SEEK_CUR)
            target += m_position;
        else if (origin == STREAM_SEEK_END)
            target += Size();
        // A target equal to the size is allowed and places the position at the end; beyond it the
        // position stays where it was.
        if (target > Size())
            result = STG_E_WRITEFAULT;
        else
            m_position = static_cast<DWORD>(target);
    }
    // The current position is reported whether or not the move succeeded.
    if (newPosition != nullptr)
        newPosition->QuadPart = m_position;
    return result;
}

HRESULT CMailMsgStream::SetSize(ULARGE_INTEGER newSize)
{
    if (m_message == nullptr)
        return E_UNEXPECTED;
    if (newSize.QuadPart > kMaxContentSize)
        return ContentFull;
    const DWORD size = static_cast<DWORD>(newSize.QuadPart);
    const HRESULT result = m_message->SetContentSize(size, nullptr);
    if (SUCCEEDED(result))
    {
        SetSizeValue(size);
        // Shrinking below the position pulls the position back to the new end, keeping it within
        // the content.
        if (m_position > size)
            m_position = size;
    }
    return result;
}

HRESULT CMailMsgStream::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                               ULARGE_INTEGER* written)
{
    if (m_message == nullptr)
        return E_UNEXPECTED;
    if (target == nullptr)
        return STG_E_INVALIDPOINTER;
    // The whole 64-bit count is capped: its low 32 bits alone could be anything, 0 included.
    const DWORD remaining = Size() - m_position;
    // Example: a count of 0x100000010 with 0x100 bytes left copies 0x100.
    const DWORD toCopy = count.QuadPart < remaining ? static_cast<DWORD>(count.QuadPart) : remaining;
    DWORD bytesRead = 0;
    ULONG bytesWritten = 0;
    HRESULT result = S_OK;
    if (toCopy != 0)
    {
        std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[toCopy]);
        if (!buffer)
            return E_OUTOFMEMORY;
        result = m_message->ReadContent(m_position, toCopy, &bytesRead, buffer.get(), nullptr);
        if (FAILED(result))
            return result;
        result = target->Write(buffer.get(), bytesRead, &bytesWritten);
        // The position moves by the bytes read even when the target's Write reports a failure, and
        // that failure is what is returned.
        m_position += bytesRead;
    }
    if (read != nullptr)
        read->QuadPart = bytesRead;
    if (written != nullptr)
        written->QuadPart = bytesWritten;
    return result;
}

HRESULT CMailMsgStream::Commit(DWORD /*flags*/)
{
    if (m_message == nullptr)
        return E_UNEXPECTED;
    return m_message->Commit(nullptr);
}

HRESULT CMailMsgStream::Revert()
{
    return E_NOTIMPL;
}

HRESULT CMailMsgStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT CMailMsgStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT CMailMsgStream::Stat(STATSTG* statistics, DWORD /*flags*/)
{
    if (statistics == nullptr)
        return STG_E_INVALIDPOINTER;
    *statistics = m_stat;
    return S_OK;
}

HRESULT CMailMsgStream::Clone(IStream** /*clone*/)
{
    return E_NOTIMPL;
}

HRESULT CMailMsgStream::ViewContent(const char** data, std::size_t* size, IUnknown** keeper)
{
    if (m_buffer == nullptr)
        return E_NOTIMPL;
    return m_buffer->ViewContent(data, size, keeper);
}

HRESULT CMailMsgStream::TakeContent(std::string* content)
{
    if (m_buffer == nullptr)
        return E_NOTIMPL;
    if (content == nullptr)
        return E_POINTER;
    if (content->size() > kMaxContentSize)
        return ContentFull;
    // The size is taken before the string is handed over, so the recorded size comes from the
    // caller's content.
    const DWORD size = static_cast<DWORD>(content->size());
    const HRESULT result = m_buffer->TakeContent(content);
    if (SUCCEEDED(result))
    {
        SetSizeValue(size);
        m_position = size;
        m_stat.mtime = GetSystemTimeAsFileTime();
    }
    return result;
}
