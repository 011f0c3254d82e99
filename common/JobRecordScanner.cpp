/*
 * Reads a string list: a count the remaining bytes can hold, then that many strings, each cut at
 * its first zero byte.
 */
#include "common/JobRecordScanner.h"

#include "common/VYRMemoryArchive.h"

static_assert(CVYRMemoryArchive::kMinStringBytes == 5, "the scanner reads the archive's string form");

void CJobRecordScanner::StringList(std::vector<std::string>& list)
{
    const DWORD count = Count(kMinStringBytes, true);
    // A failed count leaves the caller's list untouched.
    if (!m_ok)
        return;
    list.clear();
    for (DWORD index = 0; index < count && m_ok; ++index)
        list.emplace_back(String());
}
