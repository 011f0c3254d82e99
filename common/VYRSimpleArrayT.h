#pragma once
// A counted, fixed-size array of plain values, zero-filled when it is sized.

#include "common/RefCountedT.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>

template <class T> class CVYRSimpleArrayT : public CRefCountedT<SingleThreadedModel>
{
    static_assert(std::is_trivially_copyable_v<T>, "the array holds plain values only");

public:
    explicit CVYRSimpleArrayT(DWORD count = 0)
    {
        if (count != 0)
            SetSize(count);
    }
    ~CVYRSimpleArrayT() override { std::free(m_data); }

    // Replaces the elements by count zero-filled ones. A byte size that does not fit in 32 bits
    // fails with std::bad_alloc rather than wrapping round to a smaller block.
    void SetSize(DWORD count)
    {
        std::free(m_data);
        m_data = nullptr;
        m_count = 0;
        if (count == 0)
            return;
        const std::uint64_t bytes = std::uint64_t{count} * sizeof(T);
        if (bytes > std::numeric_limits<DWORD>::max())
            throw std::bad_alloc();
        void* data = std::calloc(count, sizeof(T));
        if (data == nullptr)
            throw std::bad_alloc();
        m_data = static_cast<T*>(data);
        m_count = count;
    }

    T* GetData() const { return m_data; }
    DWORD GetCount() const { return m_count; }
    T& operator[](DWORD index) const { return m_data[index]; }

private:
    T* m_data = nullptr;
    DWORD m_count = 0;
};
