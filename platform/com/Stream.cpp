/*
 * Converts the system clock to a file time: nanoseconds since the Unix epoch become 100-nanosecond
 * ticks, are shifted by the 1601-to-1970 offset and are split into two DWORD halves.
 */
#include "platform/com/Stream.h"

#include <chrono>

FILETIME GetSystemTimeAsFileTime()
{
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr ULONGLONG kEpochDifference = 11644473600ull;
    const auto sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceUnixEpoch).count() / 100;
    const ULONGLONG fileTime = static_cast<ULONGLONG>(ticks) + kEpochDifference * 10000000ull;
    return FILETIME{static_cast<DWORD>(fileTime & 0xFFFFFFFFu), static_cast<DWORD>(fileTime >> 32)};
}
