#pragma once

#include <cstddef>

// Pages of memory that is about to be written for the first time.
class CMemoryPages
{
public:
    // Brings the whole pages of size bytes from begin in with one call: on a virtual machine each
    // page's first write is a fault of several microseconds, many times what one call for all of
    // them costs. Pages already there are left as they are; a kernel without the advice (before
    // 5.14) refuses it, and the pages fault in one by one as before.
    static void BringIn(const void* begin, std::size_t size);
};
