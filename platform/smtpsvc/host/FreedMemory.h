#pragma once
// What a long-running service does with the memory its messages leave behind. Messages of
// similar sizes come one after the other: memory given back to the system after each would only
// be asked for again, page by page, and every thread faulting its pages in makes more threads
// slower. So freed memory is kept while messages flow, and given back when a worker that handled
// a large message finds no more work, so that an idle service does not hold its largest message
// several times over.
//
// Each worker keeps one of these: it notes the sizes it handles and, once it finds no more work,
// gives the memory back if a large message passed since it last did.

#include <cstddef>

class CFreedMemory
{
public:
    // A message at least this large is given back after, once its worker is idle.
    static constexpr std::size_t kLargeMessage = 1 << 20;

    // Keeps freed memory in the process up to a large size (glibc's thresholds, process-wide).
    static void KeepForReuse();
    // Gives the freed memory of every arena back to the system.
    static void GiveBack();

    // The worker handled (or holds buffers of) this many bytes.
    void Handled(std::size_t size) { m_owed = m_owed || size >= kLargeMessage; }
    // Whether a large message passed since the memory was last given back.
    bool IsOwed() const { return m_owed; }
    // For a worker that found no more work: gives the memory back when a large message passed.
    void GiveBackIfOwed();

private:
    bool m_owed = false;
};
