#pragma once
// A process-wide handler that can be replaced (by the configuration interface, or by tests)
// and falls back to its default when replaced by nothing. Callers take a copy and run it
// outside the lock, since a handler may take long or call back into the platform.

#include <mutex>
#include <utility>

template <class Handler> class CReplaceableHandlerT
{
public:
    explicit CReplaceableHandlerT(Handler fallback) : m_fallback(fallback), m_handler(std::move(fallback)) {}

    // Installs the handler (the default when it is empty) and returns the one it replaces.
    Handler Replace(Handler handler)
    {
        std::lock_guard lock(m_mutex);
        Handler previous = std::move(m_handler);
        m_handler = handler ? std::move(handler) : m_fallback;
        return previous;
    }

    Handler Current()
    {
        std::lock_guard lock(m_mutex);
        return m_handler;
    }

private:
    std::mutex m_mutex;
    const Handler m_fallback;
    Handler m_handler;
};
