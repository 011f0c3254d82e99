#pragma once
// The record-set form in which a rule stores its units and its senders: the set version, the
// count, then two strings per record (key, second string).

#include "common/JobRecordScanner.h"
#include "common/RefCountPtr.h"
#include "common/VYRMemoryArchive.h"
#include "platform/win32/CodePage.h"

#include <string>
#include <string_view>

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
// Calls visit(index, key, secondString) for the records of a stored set in stored order, read in
// place (each string as stored: the archive's reader cuts it at its first zero byte), until visit
// gives true; true when it did. For a set that a rule read for choosing found in the regular form.
template <class Visit> bool AnyStoredRecord(std::string_view stored, Visit visit)
{
    CJobRecordScanner scanner(stored);
    const DWORD count = scanner.RecordSetCount();
    for (DWORD index = 0; index < count; ++index)
    {
        const std::string_view key = scanner.SkipString();
        const std::string_view secondString = scanner.SkipString();
        if (!scanner.Ok())
            return false;
        if (visit(index, key, secondString))
            return true;
    }
    return false;
}

// A stored string as the archive's reader gives it: cut at its first zero byte.
inline bool IsEmptyAsRead(std::string_view stored)
{
    return stored.empty() || stored.front() == '\0';
}

// Whether a stored string, as the archive's reader gives it, equals the name under the system code
// page's case-insensitive compare, which ends each at its first zero byte; nameLength is where the
// name's ends. Case folding maps every character to one of the same width, so only equal lengths
// can match, which spares the compare nearly always.
inline bool EqualNoCase(std::string_view stored, const std::string& name, std::size_t nameLength)
{
    if (stored.size() < nameLength || (stored.size() > nameLength && stored[nameLength] != '\0'))
        return false;
    return _mbsicmp(std::string(stored.substr(0, nameLength)).c_str(), name.c_str()) == 0;
}
} // namespace RecordSetArchive
