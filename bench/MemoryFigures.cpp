/*
 * Counts heap use by defining malloc, calloc, realloc and free as wrappers that forward to glibc's
 * __libc_ functions and keep atomic live and peak byte totals. Under AddressSanitizer the wrappers
 * are compiled out, and Counts reports false. HeapCounter reads those totals; ResidentMemory reads
 * VmRSS and VmHWM from /proc/self/status.
 */
#include "bench/MemoryFigures.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

#if !defined(__SANITIZE_ADDRESS__)
#define VYR_BENCH_COUNTS_HEAP 1
extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* pointer, size_t size);
    void __libc_free(void* pointer);
}
#endif

namespace
{
std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_peakBytes{0};

[[maybe_unused]] void CountAllocation(void* pointer)
{
    if (pointer == nullptr)
        return;
    // Bytes are counted by malloc_usable_size rather than by the requested size; CountRelease
    // measures the same way, so the two balance.
    const long long live = g_liveBytes += static_cast<long long>(malloc_usable_size(pointer));
    long long peak = g_peakBytes.load();
    // compare_exchange_weak reloads peak on failure. The loop stops once the stored peak is at
    // least live, so concurrent threads never lower it.
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live))
    {
    }
}

[[maybe_unused]] void CountRelease(void* pointer)
{
    if (pointer != nullptr)
        g_liveBytes -= static_cast<long long>(malloc_usable_size(pointer));
}
} // namespace

#ifdef VYR_BENCH_COUNTS_HEAP
extern "C"
{
    void* malloc(size_t size)
    {
        void* pointer = __libc_malloc(size);
        CountAllocation(pointer);
        return pointer;
    }
    void* calloc(size_t count, size_t size)
    {
        void* pointer = __libc_calloc(count, size);
        CountAllocation(pointer);
        return pointer;
    }
    void* realloc(void* old, size_t size)
    {
        // The old block is measured before realloc can free it. If realloc fails with a nonzero
        // size, the old block is still live and is counted again. A size of 0 with a null result
        // counts nothing.
        CountRelease(old);
        void* pointer = __libc_realloc(old, size);
        CountAllocation(pointer != nullptr || size == 0 ? pointer : old);
        return pointer;
    }
    void free(void* pointer)
    {
        CountRelease(pointer);
        __libc_free(pointer);
    }
}
#endif

namespace HeapCounter
{
bool Counts()
{
#ifdef VYR_BENCH_COUNTS_HEAP
    return true;
#else
    return false;
#endif
}

long long LiveBytes()
{
    return g_liveBytes.load();
}

void ResetPeak()
{
    // The peak restarts at the current live bytes, so a later peak minus a live reading taken now
    // gives the growth.
    g_peakBytes = g_liveBytes.load();
}

long long PeakBytes()
{
    return g_peakBytes.load();
}
} // namespace HeapCounter

namespace
{
// atol skips the spaces after the field name and stops at " kB". The result is 0 when the field or
// the file is missing.
long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    return 0;
}
} // namespace

namespace ResidentMemory
{
long Kilobytes()
{
    return StatusKilobytes("VmRSS:");
}

long PeakKilobytes()
{
    return StatusKilobytes("VmHWM:");
}

void ResetPeak()
{
    // Writing 5 to clear_refs resets the process's peak resident size, VmHWM, to its current size.
    std::ofstream("/proc/self/clear_refs") << "5";
}
} // namespace ResidentMemory
