#include "common/Replacements.h"

#include "common/VYRMemoryArchive.h"
#include "platform/win32/CodePage.h"

bool PredReplacementKeys::operator()(const std::string& first, const std::string& second) const
{
    return _mbscmp(first.c_str(), second.c_str()) < 0;
}

void CReplacements::Set(const std::string& key, const std::string& replacement, int flag)
{
    (*this)[key] = replacement + std::to_string(flag);
}

bool CReplacements::Get(const std::string& key, std::string& replacement, bool& active) const
{
    const auto entry = find(key);
    if (entry == end() || entry->second.empty())
        return false;
    const std::string& value = entry->second;
    active = value.back() == '1';
    replacement = value.substr(0, value.size() - 1);
    return true;
}

CVYRMemoryArchive& CReplacements::Write(CVYRMemoryArchive& archive) const
{
    archive.WriteDword(static_cast<DWORD>(size()));
    for (const auto& [key, value] : *this)
        archive.WriteString(key + ";" + value);
    return archive;
}

CVYRMemoryArchive& CReplacements::Read(CVYRMemoryArchive& archive)
{
    LONG count = 0;
    archive.ReadValue(count);
    // A count that the remaining bytes cannot hold comes from a damaged file: keep the table.
    if (count > 0 && !archive.CanHold(static_cast<ULONGLONG>(count), CVYRMemoryArchive::kMinStringBytes))
        return archive;
    clear();
    for (LONG index = 0; index < count; ++index)
    {
        std::string entry;
        archive.ReadString(entry);
        // Split at the first ";" only: the value may hold semicolons of its own.
        const std::size_t separator = entry.find(';');
        std::string key = entry.substr(0, separator);
        std::string value = separator == std::string::npos ? std::string() : entry.substr(separator + 1);
        emplace(std::move(key),
                std::move(value)); // of two equal keys the first read wins
    }
    return archive;
}
