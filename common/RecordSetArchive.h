#pragma once
// The record-set form in which a rule stores its units and its senders: the set version, the
// count, then two strings per record (key, second string).

#include "common/RefCountPtr.h"
#include "common/VYRMemoryArchive.h"

#include <string>

namespace RecordSetArchive
{
constexpr DWORD kSetVersion = 1;
constexpr DWORD kMinRecordBytes = 2 * CVYRMemoryArchive::kMinStringBytes;

template <class Set> CVYRMemoryArchive& Write(CVYRMemoryArchive& archive, const Set& records)
{
    archive.WriteDword(kSetVersion).WriteDword(static_cast<DWORD>(records.size()));
    for (const auto& record : records)
        archive.WriteString(record->Key()).WriteString(record->SecondString());
    return archive;
}

// Replaces the set's records with those stored; a count that the remaining bytes cannot hold
// reads no record and keeps the set as it was, so a damaged file costs no long loop.
template <class Record, class Set> CVYRMemoryArchive& Read(CVYRMemoryArchive& archive, Set& records)
{
    DWORD version = 0;
    DWORD count = 0;
    archive.ReadValue(version).ReadValue(count);
    if (!archive.CanHold(count, kMinRecordBytes))
        return archive;
    records.clear();
    for (DWORD index = 0; index < count; ++index)
    {
        std::string key;
        std::string secondString;
        archive.ReadString(key).ReadString(secondString);
        records.insert(CRefCountPtr<Record>(new Record(key.c_str(), secondString.c_str())));
    }
    return archive;
}
} // namespace RecordSetArchive
