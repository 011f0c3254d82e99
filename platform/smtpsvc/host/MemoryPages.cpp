#include "platform/smtpsvc/host/MemoryPages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif
} // namespace

void CMemoryPages::BringIn(const void* begin, std::size_t size)
{
    // Only pages wholly inside the range: a page it shares at either end may lie beyond the
    // mapping, and the advice fails for a range that is not mapped throughout.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t from = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + size) & ~(page - 1);
    if (end > from)
        madvise(reinterpret_cast<void*>(from), end - from, MADV_POPULATE_WRITE);
}
