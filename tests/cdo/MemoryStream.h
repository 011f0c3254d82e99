/*
 * Keeps an IStream's content in a std::string with one position shared by reads, writes and seeks,
 * so a test can hand message text to the data source and inspect what was written. Write only
 * grows the content, so shortening takes SetSize, and Commit just counts its calls for tests to
 * check. Copying, reverting, locking and cloning return E_NOTIMPL.
 */
#pragma once
// An IStream over bytes in memory, as the SMTP service's content stream is; it counts commits.

#include "platform/com/Stream.h"
#include "platform/com/UnknownImpl.h"

#include <algorithm>
#include <cstring>
#include <string>

class CMemoryStream final : public CUnknownImplT<IStream, IID_ISequentialStream, IID_IStream>
{
public:
    explicit CMemoryStream(std::string content) : m_content(std::move(content)) {}

    const std::string& Content() const { return m_content; }
    int Commits() const { return m_commits; }

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        // A position at or past the end gives 0 bytes; a short read returns S_FALSE, so with 10
        // bytes left and count 16 it copies 10 and returns S_FALSE.
        const size_t available = m_position < m_content.size() ? m_content.size() - m_position : 0;
        const size_t taken = std::min<size_t>(count, available);
        std::memcpy(buffer, m_content.data() + m_position, taken);
        m_position += taken;
        if (read != nullptr)
            *read = static_cast<ULONG>(taken);
        return taken == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        // Writing beyond the end pads the gap with NULs through resize, then overwrites; the
        // content only grows here.
        if (m_content.size() < m_position + count)
            m_content.resize(m_position + count);
        std::memcpy(m_content.data() + m_position, buffer, count);
        m_position += count;
        if (written != nullptr)
            *written = count;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        // Any origin other than SET or CUR is treated as END; the position may pass the end but
        // not go below 0.
        const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                              : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(m_position)
                                                          : static_cast<LONGLONG>(m_content.size());
        if (base + move.QuadPart < 0)
            return E_INVALIDARG;
        m_position = static_cast<size_t>(base + move.QuadPart);
        if (newPosition != nullptr)
            newPosition->QuadPart = m_position;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER newSize) override
    {
        m_content.resize(static_cast<size_t>(newSize.QuadPart));
        return S_OK;
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override
    {
        ++m_commits;
        return S_OK;
    }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* statistics, DWORD) override
    {
        *statistics = STATSTG{};
        statistics->type = STGTY_STREAM;
        statistics->cbSize.QuadPart = m_content.size();
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    // Private, so the object cannot live on the stack or be deleted directly by outside code.
    ~CMemoryStream() override = default;

    std::string m_content;
    size_t m_position = 0;
    int m_commits = 0;
};
