#pragma once
// The holder of a counted object: a non-empty holder owns exactly one reference of it.

template <class T> class CRefCountPtr
{
public:
    CRefCountPtr() = default;
    CRefCountPtr(T* object) : m_object(object) { AddRefIfAny(m_object); }
    CRefCountPtr(const CRefCountPtr& other) : m_object(other.m_object) { AddRefIfAny(m_object); }
    virtual ~CRefCountPtr() { ReleaseIfAny(m_object); }

    CRefCountPtr& operator=(const CRefCountPtr& other) { return Assign(other.m_object); }
    CRefCountPtr& operator=(T* object) { return Assign(object); }

    // Empties the holder and gives up its reference (the object goes when it was the last).
    void Release()
    {
        T* old = m_object;
        m_object = nullptr;
        ReleaseIfAny(old);
    }

    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    T* Get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    // The new reference is taken before the old one goes, so assigning an object to the
    // holder that already holds it keeps the object alive.
    CRefCountPtr& Assign(T* object)
    {
        AddRefIfAny(object);
        T* old = m_object;
        m_object = object;
        ReleaseIfAny(old);
        return *this;
    }

    static void AddRefIfAny(T* object)
    {
        if (object != nullptr)
            object->AddRef();
    }
    static void ReleaseIfAny(T* object)
    {
        if (object != nullptr)
            object->Release();
    }

    T* m_object = nullptr;
};
