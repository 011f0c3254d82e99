/*
 * Answers the private-profile queries by reading the INI-style file again on each call:
 * ReadProfile splits it into sections of key and value pairs, FindSection and FindValue look names
 * up ignoring ASCII case, and CopyString or CopyList write the answer into the caller's buffer
 * with the length returned.
 */
#include "platform/win32/ProfileIni.h"

#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
struct ProfileSection
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};

std::string_view Trim(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The file's sections; nullopt when it cannot be read.
std::optional<std::vector<ProfileSection>> ReadProfile(const char* fileName)
{
    if (fileName == nullptr)
        return std::nullopt;
    std::ifstream file(CodePagePathToFileSystem(fileName), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<ProfileSection> sections;
    std::string rawLine;
    while (std::getline(file, rawLine))
    {
        std::string_view line = rawLine;
        // The file is read in binary, so a CRLF line keeps its carriage return until it is dropped
        // here, before trimming.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[')
        {
            // The name runs from after '[' to the first ']', or to the line's end when there is
            // none, and is trimmed; a repeated section name adds a second section, which lookups
            // never reach because the first match wins.
            const std::size_t close = line.find(']');
            sections.push_back(
                {std::string(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1))),
                 {}});
            continue;
        }
        // Entries before any section header belong to nothing and are dropped.
        if (sections.empty())
            continue;
        // Only the first '=' splits, so a value may itself contain '='; a line without one becomes
        // a key with an empty value.
        const std::size_t equals = line.find('=');
        std::string_view key = Trim(line.substr(0, equals));
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : Trim(line.substr(equals + 1));
        // One pair of matching quotes around the whole value is removed, so "a b" gives a b; a
        // lone or mismatched quote stays.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        sections.back().entries.emplace_back(std::string(key), std::string(value));
    }
    return sections;
}

const ProfileSection* FindSection(const std::vector<ProfileSection>& sections, std::string_view name)
{
    const auto found = std::find_if(sections.begin(), sections.end(),
                                    [&](const ProfileSection& section)
                                    { return EqualsIgnoringAsciiCase(section.name, name); });
    return found == sections.end() ? nullptr : &*found;
}

// The value of a key; nullopt when the file, the section or the key is missing.
std::optional<std::string> FindValue(const char* section, const char* key, const char* fileName)
{
    const auto sections = ReadProfile(fileName);
    const ProfileSection* found = sections ? FindSection(*sections, section) : nullptr;
    if (found == nullptr)
        return std::nullopt;
    // With a duplicate key the first entry wins.
    for (const auto& [name, value] : found->entries)
        if (EqualsIgnoringAsciiCase(name, key))
            return value;
    return std::nullopt;
}

DWORD CopyString(std::string_view text, char* buffer, DWORD size)
{
    // Relies on size being at least 1, which the caller checks; longer text is cut, so "hello"
    // into size 4 gives "hel" and returns 3.
    const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
    if (count != 0)
        std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<DWORD>(count);
}

// Copies a list of names, each ending in a zero, with one more zero at the end. A list that does
// not fit is cut to size - 2 characters and still ends in two zeros; the result is then size - 2.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size)
{
    std::string list;
    for (const std::string& name : names)
    {
        list += name;
        list += '\0';
    }
    // Fits when the names, their zeros and the final zero fit: names a and bc make "a\0bc\0" of 5
    // bytes, which needs size 6 and returns 5.
    if (list.size() + 1 <= size)
    {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return static_cast<DWORD>(list.size());
    }
    if (size < 2)
    {
        buffer[0] = '\0';
        return 0;
    }
    // With size 4 that list keeps only "a\0", followed by two zeros, and returns 2; a name may be
    // cut partway.
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}
} // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* fileName)
{
    if (buffer == nullptr || size == 0)
        return 0;
    // A null section lists every section name and a null key lists that section's keys; a missing
    // file or section gives an empty list, a single zero with 0 returned.
    if (section == nullptr || key == nullptr)
    {
        std::vector<std::string> names;
        if (const auto sections = ReadProfile(fileName))
        {
            if (section == nullptr)
                for (const ProfileSection& each : *sections)
                    names.push_back(each.name);
            else if (const ProfileSection* found = FindSection(*sections, section))
                for (const auto& entry : found->entries)
                    names.push_back(entry.first);
        }
        return CopyList(names, buffer, size);
    }
    if (const auto value = FindValue(section, key, fileName))
        return CopyString(*value, buffer, size);
    // The default loses trailing blanks, as the profile functions treat it.
    std::string_view fallback = defaultValue == nullptr ? std::string_view() : std::string_view(defaultValue);
    while (!fallback.empty() && fallback.back() == ' ')
        fallback.remove_suffix(1);
    return CopyString(fallback, buffer, size);
}

UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* fileName)
{
    // A null section or key gives the default without reading the file.
    if (section == nullptr || key == nullptr)
        return static_cast<UINT>(defaultValue);
    const auto value = FindValue(section, key, fileName);
    if (!value || value->empty())
        return static_cast<UINT>(defaultValue);
    std::string_view digits = *value;
    // An optional sign, then leading digits up to the first other character: "42abc" gives 42,
    // "-5" gives 0 - 5 as an unsigned value, and "abc" gives 0 rather than the default.
    const bool negative = digits.front() == '-';
    if (negative || digits.front() == '+')
        digits.remove_prefix(1);
    UINT number = 0;
    for (char c : digits)
    {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + static_cast<UINT>(c - '0');
    }
    return negative ? 0u - number : number;
}
