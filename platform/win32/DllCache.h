#pragma once
// A cache of loaded shared libraries with its own worker thread, started by the first free (unless
// its owner sweeps by hand, as a process that ends after a message or a batch may): each
// load takes one counted reference on a library, each free gives one back, and a sweep on the
// worker thread unloads a library only when it has been unused for a whole sweep period. So a
// library that keeps being used stays mapped, and one that falls quiet is unloaded one to two
// periods after its last use.
//
// Rules, each under the cache's lock:
// - Load by name (an 8-bit path of the system code page): an entry of that name (letter case ignored) gets
// its count raised and its
//   handle returned; otherwise the library is loaded and added with count 1 and the used flag
//   set. A name longer than 259 characters or a library that does not load gives nullptr, with
//   the thread's last error set.
// - Free by handle: the entry's count drops by one and its used flag is set; a handle that is not
//   in the table is unloaded at once.
// - Sweep: every entry with count 0 and the used flag clear is unloaded and removed; then the
//   used flag of every remaining entry is cleared.
// - Shut-down (destructor): the worker thread is woken, stopped and joined, and every library in
//   the table is unloaded whatever its count.

#include "platform/win32/WinTypes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

class CDllCache
{
public:
    // The sweep period of the system: 10 minutes. Tests pass a shorter one.
    static constexpr DWORD kSweepPeriodMs = 600000;
    static constexpr std::size_t kMaxNameLength = 259;

    // sweepsOnItsOwn false: no worker thread; the libraries stay until Sweep() or shut-down.
    explicit CDllCache(DWORD sweepPeriodMs = kSweepPeriodMs, bool sweepsOnItsOwn = true);
    virtual ~CDllCache();
    CDllCache(const CDllCache&) = delete;
    CDllCache& operator=(const CDllCache&) = delete;

    // The dlopen handle, or nullptr (the last error then tells why: ERROR_MOD_NOT_FOUND for a
    // missing file, ERROR_BAD_EXE_FORMAT for one that is not a loadable library,
    // ERROR_FILENAME_EXCED_RANGE for a name too long).
    void* Load(const std::string& name);
    // False when the handle is null.
    bool Free(void* handle);

    // One sweep, as the worker thread runs it every period.
    void Sweep();

    // How many libraries the table holds.
    std::size_t GetEntryCount() const;

private:
    struct Entry
    {
        void* handle;
        DWORD count;
        bool used;
        std::string name;
    };

    void StartWorkerOnce();
    static void* WorkerMain(void* cache);
    void RunWorker();
    void Shutdown();

    const std::chrono::milliseconds m_period;
    const bool m_sweepsOnItsOwn;
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    std::mutex m_workerLock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_workerStarted = false; // m_worker is a thread to join
    pthread_t m_worker{};
};

constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
