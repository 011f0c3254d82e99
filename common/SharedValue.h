#pragma once
// A value that copies of its holder share instead of copying: it is never changed in place, only
// replaced as a whole, and its holders are counted atomically, so a copy may go to another thread
// than the holder it was copied from while that one is still read, replaced or destroyed there.

#include "common/RefCountPtr.h"

#include <atomic>
#include <utility>

template <class T> class CSharedValue
{
public:
    CSharedValue() = default;
    explicit CSharedValue(T value) { Set(std::move(value)); }

    const T& Get() const { return m_held ? m_held->value : Empty(); }
    void Set(T value) { m_held = new CHeld(std::move(value)); }

private:
    // Counted in place rather than by a shared_ptr, whose run-time type records would be
    // exported by every library that holds a rule.
    struct CHeld
    {
        explicit CHeld(T held) : value(std::move(held)) {}
        void AddRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
        void Release()
        {
            if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
                delete this;
        }

        const T value;
        std::atomic<long> m_count{0};
    };

    // An empty holder takes no memory of its own.
    static const T& Empty()
    {
        static const T empty;
        return empty;
    }

    CRefCountPtr<CHeld> m_held;
};
