#include "platform/smtpsvc/host/FreedMemory.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <mutex>

namespace
{
constexpr int kKeptMmapThreshold = 32 * 1024 * 1024;
constexpr int kKeptTrimThreshold = 128 * 1024 * 1024;
// glibc's own default: while it holds, a free leaves no more than this on top of a heap.
constexpr int kGivingBackTrimThreshold = 128 * 1024;
// A free of a chunk this large (glibc's FASTBIN_CONSOLIDATION_THRESHOLD) makes glibc look at the
// top of the chunk's heap; below the default mmap threshold, so it comes from the heap.
constexpr std::size_t kTrimmingFree = 64 * 1024;

std::atomic<bool> g_keptForReuse{false};
// The trim threshold is lowered only for the moment of one thread's free: two threads that gave
// back at once would each restore it while the other still needs it lowered.
std::mutex g_thresholdLock;

// glibc trims a heap's top on a free into that heap alone, and a thread allocates from its own
// heap: so a free right after an allocation, while the threshold is low, trims this thread's.
void TrimOwnHeapTop()
{
    if (!g_keptForReuse)
        return; // glibc's own low threshold has trimmed it on the last large free
    std::lock_guard lock(g_thresholdLock);
    mallopt(M_TRIM_THRESHOLD, kGivingBackTrimThreshold);
    // Volatile: a compiler may drop an allocation that is freed unused, and its free with it.
    void* volatile trimming = std::malloc(kTrimmingFree);
    std::free(trimming);
    mallopt(M_TRIM_THRESHOLD, kKeptTrimThreshold);
}
} // namespace

void CFreedMemory::KeepForReuse()
{
    std::lock_guard lock(g_thresholdLock);
    mallopt(M_MMAP_THRESHOLD, kKeptMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kKeptTrimThreshold);
    g_keptForReuse = true;
}

void CFreedMemory::GiveBack()
{
    TrimOwnHeapTop();
    // The free pages inside the heaps; of the tops, malloc_trim gives back the main heap's only.
    malloc_trim(0);
}

void CFreedMemory::GiveBackOwnHeap()
{
    TrimOwnHeapTop();
}

CFreedMemory& CFreedMemory::OfThisThread()
{
    thread_local CFreedMemory memory;
    return memory;
}

void CFreedMemory::GiveBackIfOwed()
{
    if (!m_owed)
        return;
    m_owed = false;
    GiveBack();
}

void CFreedMemory::GiveBackOwnHeapIfOwed()
{
    if (!m_owed)
        return;
    m_owed = false;
    GiveBackOwnHeap();
}
