/*
 * Keeps the bytes in one block from realloc or calloc, with the capacity, the used size and a
 * cursor held as offsets into it. Writes grow the block as needed, while reads and skips stop at
 * the used size and record a short read. A load fills the block with the whole file, and a save
 * hands the used bytes to CVYRFileWrite::ReplaceContent.
 */
#include "common/VYRMemoryBuffer.h"

#include "common/VYRFileRead.h"
#include "common/VYRFileWrite.h"
#include "platform/win32/SystemMessage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

CVYRMemoryBuffer::~CVYRMemoryBuffer()
{
    Free();
}

void CVYRMemoryBuffer::Grow(DWORD count)
{
    // Adds at least kGrowthStep bytes: from capacity 0, a 10-byte write gives 256 and a 1000-byte
    // write gives 1000. The sum is taken in 64 bits, so a size past the DWORD range throws instead
    // of wrapping.
    const std::uint64_t capacity = std::uint64_t{m_capacity} + std::max(kGrowthStep, count);
    if (capacity > std::numeric_limits<DWORD>::max())
        throw std::bad_alloc();
    void* data = std::realloc(m_data, static_cast<std::size_t>(capacity));
    if (data == nullptr)
        throw std::bad_alloc();
    // Members change only after realloc succeeds, so a throw leaves the old block and capacity in
    // place.
    m_data = static_cast<BYTE*>(data);
    m_capacity = static_cast<DWORD>(capacity);
}

void CVYRMemoryBuffer::Write(const void* bytes, DWORD count)
{
    // Grows also when the write would exactly fill the buffer.
    if (std::uint64_t{m_cursor} + count >= m_capacity)
        Grow(count);
    if (count > 0)
        std::memcpy(m_data + m_cursor, bytes, count);
    m_cursor += count;
    // After a Rewind the cursor can sit below m_used, so writing over earlier bytes does not
    // shrink the used size.
    m_used = std::max(m_used, m_cursor);
}

bool CVYRMemoryBuffer::Read(void* target, DWORD count)
{
    if (count > GetRemaining())
    {
        NoteShortRead();
        return false;
    }
    if (count > 0)
        std::memcpy(target, m_data + m_cursor, count);
    m_cursor += count;
    return true;
}

bool CVYRMemoryBuffer::Skip(DWORD count)
{
    if (count > GetRemaining())
    {
        NoteShortRead();
        return false;
    }
    m_cursor += count;
    return true;
}

void CVYRMemoryBuffer::Free()
{
    std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_used = 0;
    m_cursor = 0;
}

bool CVYRMemoryBuffer::LoadFromFile(const std::string& path)
{
    // Freeing first means any failed load leaves an empty buffer, not the previous contents.
    Free();
    CVYRFileRead file(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!file.IsValid())
        return false;
    std::uint64_t size = 0;
    if (!file.GetFullSize(size))
        return false;
    // The 32-bit size fields cannot hold a larger file, so it is reported as a lack of memory.
    if (size > std::numeric_limits<DWORD>::max())
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // An empty file allocates nothing: m_data stays null and every size is 0.
    if (size > 0)
    {
        m_data = static_cast<BYTE*>(std::calloc(static_cast<std::size_t>(size), 1));
        if (m_data == nullptr)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    }
    m_capacity = static_cast<DWORD>(size);
    m_used = m_capacity;
    m_cursor = 0;
    m_ranShort = false;
    if (!file.Read(m_data, m_used))
    {
        // A failed read frees the block, so no partly filled data is kept.
        Free();
        return false;
    }
    return true;
}

bool CVYRMemoryBuffer::SaveToFile(const std::string& path) const
{
    return CVYRFileWrite::ReplaceContent(path, m_data, m_used);
}
