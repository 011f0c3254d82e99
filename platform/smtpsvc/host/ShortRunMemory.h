#pragma once

// The heap of a process that handles one message and ends (`submit`, the pipe filter that a mail
// server starts for every message).
class CShortRunMemory
{
public:
    // Takes the heap that a small message needs from the system at once and brings its pages in
    // with one call: on a virtual machine each page's first write is a fault of several
    // microseconds, many times what one call for all of them costs. The heap is kept until the
    // process ends, and blocks of a large message come from it too instead of a mapping each.
    static void Prepare();
};
