#pragma once
// What a long-running service does with the memory its messages leave behind. Messages of
// similar sizes come one after the other: memory given back to the system after each would only
// be asked for again, page by page, and every thread faulting its pages in makes more threads
// slower. So freed memory is kept while messages flow, and given back when a thread that handled
// a large message finds no more work, so that an idle service does not hold its largest message
// several times over.
//
// Each thread keeps its own freed memory: glibc gives a thread's heap back only on that thread
// (or when it is freed into), and trims the top of any heap but the main one only when a free
// finds it above the trim threshold, which KeepForReuse raises. So every thread that handled a
// large message gives its own heap back once it stands idle.

#include <chrono>
#include <cstddef>

class CFreedMemory
{
public:
    // A message at least this large is given back after, once its thread is idle.
    static constexpr std::size_t kLargeMessage = 1 << 20;
    // How long a thread stands idle before it gives a large message's memory back: messages that
    // flow one after another reuse it instead.
    static constexpr std::chrono::seconds kIdleBeforeGivingBack{1};

    // Keeps freed memory in the process up to a large size (glibc's thresholds, process-wide).
    static void KeepForReuse();
    // Gives back the free top of the calling thread's own heap, and the free pages inside every
    // heap. The second touches the heaps of threads at work too: for a service that stands idle.
    static void GiveBack();
    // Gives back the free top of the calling thread's own heap only: the other threads' heaps,
    // and what they reuse while they work, stay as they are.
    static void GiveBackOwnHeap();
    // The memory that the calling thread owes.
    static CFreedMemory& OfThisThread();

    // The thread handled (or holds buffers of) this many bytes.
    void Handled(std::size_t size) { m_owed = m_owed || size >= kLargeMessage; }
    // Whether a large message passed since the memory was last given back.
    bool IsOwed() const { return m_owed; }
    // For a thread that found no more work: gives the memory back when a large message passed.
    void GiveBackIfOwed();
    // The same for the calling thread's own heap alone.
    void GiveBackOwnHeapIfOwed();

private:
    bool m_owed = false;
};
