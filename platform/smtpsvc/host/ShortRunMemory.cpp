#include "platform/smtpsvc/host/ShortRunMemory.h"

#include "platform/smtpsvc/host/MemoryPages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

namespace
{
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
} // namespace

void CShortRunMemory::Prepare()
{
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kTrimAbove);
    mallopt(M_TOP_PAD, kHeapAhead);
    void* block = std::malloc(kGrowingBlock);
    if (block == nullptr)
        return;
    // The block's pages and the pad above it; their contents stay as they are.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (end > start)
        CMemoryPages::BringIn(block, end - start);
    std::free(block);
}
