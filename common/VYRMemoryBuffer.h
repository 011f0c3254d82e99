#pragma once
// A growable byte buffer with one cursor for reading and writing, loaded from and saved to a
// file whole.

#include "platform/win32/WinTypes.h"

#include <string>

class CVYRMemoryBuffer
{
public:
    CVYRMemoryBuffer() = default;
    CVYRMemoryBuffer(const CVYRMemoryBuffer&) = delete;
    CVYRMemoryBuffer& operator=(const CVYRMemoryBuffer&) = delete;
    virtual ~CVYRMemoryBuffer();

    // Writes the bytes at the cursor and moves it past them, growing the buffer first when
    // needed. Throws std::bad_alloc, leaving the buffer as it was, when it cannot grow.
    void Write(const void* bytes, DWORD count);
    // Copies count bytes from the cursor and moves past them; false, with nothing read or
    // moved, when fewer than count bytes remain.
    bool Read(void* target, DWORD count);
    // Moves the cursor past count bytes; false, with nothing moved, when fewer remain.
    bool Skip(DWORD count);
    void Free();
    // Puts the cursor back at the start, as a load does, to read what was written.
    void Rewind()
    {
        m_cursor = 0;
        m_ranShort = false;
    }

    // Replaces the contents with the whole file and puts the cursor at its start.
    bool LoadFromFile(const std::string& path);
    // Replaces the file's content with the used bytes (CVYRFileWrite::ReplaceContent: atomic,
    // owner, group and mode kept). False when that fails.
    bool SaveToFile(const std::string& path) const;

    const BYTE* GetData() const { return m_data; }
    DWORD GetSize() const { return m_used; }
    DWORD GetCapacity() const { return m_capacity; }
    DWORD GetPosition() const { return m_cursor; }
    // The bytes between the cursor and the end of the used bytes.
    DWORD GetRemaining() const { return m_used - m_cursor; }
    // Whether a read since the last load wanted more bytes than remained: the data was cut off.
    bool RanShort() const { return m_ranShort; }

protected:
    void NoteShortRead() const { m_ranShort = true; }

private:
    static constexpr DWORD kGrowthStep = 256;

    void Grow(DWORD count);

    BYTE* m_data = nullptr;
    DWORD m_capacity = 0;
    DWORD m_used = 0;
    // The cursor as an offset into the data, so it stays right when the data moves.
    DWORD m_cursor = 0;
    mutable bool m_ranShort = false;
};
