#include "platform/smtpsvc/host/ShortRunMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// What the heap of a small message grows by after the start-up: the message, the registry, the
// rules, the sender's entry and the MIME library's types.
constexpr int kHeapAhead = 192 * 1024;
// Blocks up to this size come from the heap. glibc's own threshold rises to the same bound once a
// large block was freed; setting any threshold stops that, so it is set to where it would go.
constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
// Freed memory up to this size stays with the process until it ends: the next block of a large
// message takes it again instead of faulting in new pages.
constexpr int kTrimAbove = 64 * 1024 * 1024;
// Less than the least size malloc serves from its own mapping, more than a start-up leaves free at
// the top of the heap: allocating it makes the heap grow by it and the pad at once.
constexpr std::size_t kGrowingBlock = 64 * 1024;

std::uintptr_t PageFloor(std::uintptr_t address)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return address & ~(page - 1);
}
} // namespace

void CShortRunMemory::Prepare()
{
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kTrimAbove);
    mallopt(M_TOP_PAD, kHeapAhead);
    void* block = std::malloc(kGrowingBlock);
    if (block == nullptr)
        return;
    const std::uintptr_t from = PageFloor(reinterpret_cast<std::uintptr_t>(block));
    std::free(block);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Already present pages are skipped; a kernel without this advice (before 5.14) refuses it,
    // and the pages fault in one by one as before.
    if (end > from)
        madvise(reinterpret_cast<void*>(from), end - from, MADV_POPULATE_WRITE);
}
