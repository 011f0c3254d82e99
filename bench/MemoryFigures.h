#pragma once
// What the benchmarks measure of memory.
//
// Live heap bytes of the whole process and their peak, counted by wrapping the C allocator (the
// libraries' C++ allocations and GMime's included). Not under AddressSanitizer, which owns
// malloc: there nothing is counted.

namespace HeapCounter
{
// Whether this build counts at all.
bool Counts();
long long LiveBytes();
// Starts a new peak at the bytes live now.
void ResetPeak();
long long PeakBytes();
} // namespace HeapCounter

// The process's resident memory, from /proc/self/status.
namespace ResidentMemory
{
long Kilobytes();
long PeakKilobytes();
// Starts a new peak (VmHWM) at the resident memory of now.
void ResetPeak();
} // namespace ResidentMemory
