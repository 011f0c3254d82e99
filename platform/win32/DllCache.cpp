#include "platform/win32/DllCache.h"

#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <algorithm>
#include <dlfcn.h>
#include <sys/stat.h>

namespace
{
// Why dlopen failed, as the loader of the system would say it.
DWORD LoadFailureCode(const std::string& name)
{
    struct stat info
    {
    };
    if (stat(CodePagePathToFileSystem(name).c_str(), &info) != 0)
        return ERROR_MOD_NOT_FOUND;
    return ERROR_BAD_EXE_FORMAT;
}
} // namespace

CDllCache::CDllCache(DWORD sweepPeriodMs, bool sweepsOnItsOwn)
    : m_period(sweepPeriodMs), m_sweepsOnItsOwn(sweepsOnItsOwn)
{
}

CDllCache::~CDllCache()
{
    Shutdown();
}

void* CDllCache::Load(const std::string& name)
{
    if (name.size() > kMaxNameLength)
    {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::lock_guard lock(m_lock);
    for (Entry& entry : m_entries)
        if (EqualsIgnoringAsciiCase(entry.name, name))
        {
            ++entry.count;
            return entry.handle;
        }
    void* handle = dlopen(CodePagePathToFileSystem(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        SetLastError(LoadFailureCode(name));
        return nullptr;
    }
    m_entries.push_back({handle, 1, true, name});
    return handle;
}

bool CDllCache::Free(void* handle)
{
    if (handle == nullptr)
        return false;
    // Until a reference comes back no entry can be swept, so a process that loads a library and
    // ends never pays for a thread; a sweep a period after this one finds the entry used.
    StartWorkerOnce();
    std::lock_guard lock(m_lock);
    for (Entry& entry : m_entries)
        if (entry.handle == handle)
        {
            if (entry.count > 0)
                --entry.count;
            entry.used = true;
            return true;
        }
    dlclose(handle);
    return true;
}

void CDllCache::Sweep()
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_entries,
                  [](const Entry& entry)
                  {
                      if (entry.count != 0 || entry.used)
                          return false;
                      dlclose(entry.handle);
                      return true;
                  });
    for (Entry& entry : m_entries)
        entry.used = false;
}

std::size_t CDllCache::GetEntryCount() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

void CDllCache::StartWorkerOnce()
{
    if (!m_sweepsOnItsOwn)
        return;
    std::lock_guard lock(m_workerLock);
    if (m_workerStarted || m_stopping)
        return;
    // A bare thread rather than std::thread: that frees its start state on the new thread, which
    // makes the allocator set up an arena of its own for a thread that otherwise never allocates.
    // Without a worker nothing is swept: the libraries stay until shut-down, which is safe.
    m_workerStarted = pthread_create(&m_worker, nullptr, &CDllCache::WorkerMain, this) == 0;
}

void* CDllCache::WorkerMain(void* cache)
{
    static_cast<CDllCache*>(cache)->RunWorker();
    return nullptr;
}

void CDllCache::RunWorker()
{
    std::unique_lock lock(m_workerLock);
    auto next = std::chrono::steady_clock::now() + m_period;
    while (!m_stopping)
    {
        if (m_wake.wait_until(lock, next, [this] { return m_stopping; }))
            break;
        lock.unlock();
        Sweep();
        lock.lock();
        // Counted from the end of this sweep: after a long stall (a suspended machine) two sweeps
        // never follow each other at once, which would unload a library used just before.
        next = std::chrono::steady_clock::now() + m_period;
    }
}

void CDllCache::Shutdown()
{
    {
        std::lock_guard lock(m_workerLock);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The worker wakes at once; a sweep in progress holds only the table lock for a few unloads.
    if (m_workerStarted)
        pthread_join(m_worker, nullptr);
    std::lock_guard lock(m_lock);
    for (Entry& entry : m_entries)
        dlclose(entry.handle);
    m_entries.clear();
}
