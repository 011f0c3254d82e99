#pragma once
// Intrusive reference counting: a counted object deletes itself when its last reference goes.

#include "platform/win32/WinTypes.h"

// The counts of this model are plain integers: a counted object and every holder of it belong
// to one thread at a time.
struct SingleThreadedModel
{
};

template <class ThreadModel> class CRefCountedT
{
public:
    CRefCountedT() = default;
    CRefCountedT(const CRefCountedT&) = delete;
    CRefCountedT& operator=(const CRefCountedT&) = delete;
    virtual ~CRefCountedT() = default;

    LONG AddRef() { return ++m_refCount; }

    LONG Release()
    {
        const LONG count = --m_refCount;
        if (count == 0)
            delete this;
        return count;
    }

    LONG GetRefCount() const { return m_refCount; }

private:
    LONG m_refCount = 0;
};
