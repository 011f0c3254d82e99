/*
 * Reads a version record that the build embeds as a dedicated section of a 64-bit ELF file, and
 * answers queries on it in the shape of the Windows version-resource calls. ReadVersionSection
 * opens the file, walks the section header table to the section named by kSectionName, checks the
 * record's magic and declared size, and returns exactly that many bytes. GetFileVersionInfoSizeA
 * and GetFileVersionInfoA each read the file again; callers take the size first, then pass a
 * buffer at least that large. VerQueryValueA then reads the fixed part through RecordHeader, or
 * walks the name/value pairs after it through FindString.
 */
#include "platform/win32/VersionRecord.h"

#include "platform/win32/AsciiText.h"

#include "platform/win32/SystemMessage.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// The record as the build writes it (cmake/VyrHelpers.cmake, vyr_embed_version_record):
// magic, total size, fixed file information, translation, then "name\0value\0" pairs ending in
// an empty name.
constexpr char kMagic[8] = {'V', 'Y', 'R', 'V', 'E', 'R', '1', '\0'};
constexpr const char* kSectionName = ".vyr_version";
constexpr std::size_t kMaxRecordSize = 64 * 1024;

// Mirrors the first bytes of the record: 8 + 4 + 52 + 2 + 2 = 68, so the static_assert also proves
// the compiler inserted no padding between the fields.
struct RecordHeader
{
    char magic[8];
    DWORD size;
    VS_FIXEDFILEINFO fixed;
    WORD language;
    WORD codePage;
};
static_assert(sizeof(RecordHeader) == 68);

// Seeks to an absolute offset and reads there; it succeeds only when every requested byte arrived,
// so a read cut short by the end of the file reports false.
bool ReadAt(std::ifstream& file, std::uint64_t offset, void* data, std::size_t size)
{
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(file.gcount()) == size;
}

// The header is copied out with memcpy rather than read through a cast, because the block is a
// char buffer with no alignment promise. The declared size must lie between the header size and
// the bytes actually available.
bool IsValidRecord(const void* block, std::size_t available)
{
    if (block == nullptr || available < sizeof(RecordHeader))
        return false;
    RecordHeader header;
    std::memcpy(&header, block, sizeof header);
    return std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 && header.size >= sizeof(RecordHeader) &&
           header.size <= available;
}

// The bytes of the version section of an ELF file; empty with the last error set when there is
// none.
std::vector<char> ReadVersionSection(const char* fileName)
{
    // A null name becomes an empty path, whose open fails and takes the error branch below.
    std::ifstream file(fileName == nullptr ? "" : fileName, std::ios::binary);
    if (!file)
    {
        // errno is mapped to a nonzero value, so a failed open never leaves a success code as the
        // last error.
        SetLastError(Win32ErrorFromErrno(errno == 0 ? ENOENT : errno));
        return {};
    }
    Elf64_Ehdr elf{};
    // Requires the ELF magic and the 64-bit class. The entry size must equal sizeof(Elf64_Shdr) so
    // the table can be read as an array. The string-table index must lie inside the table; e_shnum
    // 0 fails that test.
    if (!ReadAt(file, 0, &elf, sizeof elf) || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
        elf.e_ident[EI_CLASS] != ELFCLASS64 || elf.e_shentsize != sizeof(Elf64_Shdr) ||
        elf.e_shstrndx >= elf.e_shnum)
    {
        SetLastError(ERROR_BAD_FORMAT);
        return {};
    }
    std::vector<Elf64_Shdr> sections(elf.e_shnum);
    Elf64_Shdr names{};
    // The whole section header table is read in one call; a table extending past the end of the
    // file is a format error.
    if (!ReadAt(file, elf.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
    {
        SetLastError(ERROR_BAD_FORMAT);
        return {};
    }
    names = sections[elf.e_shstrndx];
    const std::size_t nameLength = std::strlen(kSectionName) + 1;
    for (const Elf64_Shdr& section : sections)
    {
        char name[16] = {};
        // Exactly nameLength bytes (13 for ".vyr_version" with its zero) are read, so the name
        // must fit inside the string table. For a section named ".vyr_versionX", the 13th byte
        // read is 'X' rather than a zero, and strcmp rejects it.
        if (section.sh_name >= names.sh_size || section.sh_name + nameLength > names.sh_size ||
            !ReadAt(file, names.sh_offset + section.sh_name, name, nameLength) ||
            std::strcmp(name, kSectionName) != 0)
            continue;
        // Only the first section with the name is considered. If it holds no file bytes, is
        // shorter than a header or exceeds 64 KiB, the search stops and reports that no record was
        // found.
        if (section.sh_type == SHT_NOBITS || section.sh_size < sizeof(RecordHeader) ||
            section.sh_size > kMaxRecordSize)
            break;
        std::vector<char> bytes(section.sh_size);
        if (!ReadAt(file, section.sh_offset, bytes.data(), bytes.size()) ||
            !IsValidRecord(bytes.data(), bytes.size()))
            break;
        RecordHeader header;
        std::memcpy(&header, bytes.data(), sizeof header);
        // Drops section padding after the record; IsValidRecord has already ensured header.size is
        // no larger than the section.
        bytes.resize(header.size);
        return bytes;
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return {};
}

// The value of a string of the record, or nullptr.
const char* FindString(const char* block, std::size_t size, std::string_view wanted)
{
    // Pairs start right after the header. For a block of 100 bytes holding "FileVersion\0" "1.0\0"
    // at 68, the value starts at 80 and the next pair at 84. An empty name ends the list.
    std::size_t at = sizeof(RecordHeader);
    while (at < size)
    {
        const char* name = block + at;
        const std::size_t nameLength = strnlen(name, size - at);
        // strnlen returning the full remaining length means the name has no terminating zero
        // inside the block. The second test also requires room for a value after the name.
        if (nameLength == 0 || at + nameLength + 1 >= size)
            return nullptr;
        const char* value = name + nameLength + 1;
        const std::size_t valueLength = strnlen(value, size - (at + nameLength + 1));
        // A value that runs to the end of the block without its zero ends the search.
        if (at + nameLength + 1 + valueLength >= size)
            return nullptr;
        // Names match regardless of ASCII case, so "productversion" finds "ProductVersion".
        if (EqualsIgnoringAsciiCase(std::string_view(name, nameLength), wanted))
            return value;
        at += nameLength + 1 + valueLength + 1;
    }
    return nullptr;
}
} // namespace

// *handle is always 0. On failure the size is 0, and ReadVersionSection has already set the last
// error.
DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle)
{
    if (handle != nullptr)
        *handle = 0;
    return static_cast<DWORD>(ReadVersionSection(fileName).size());
}

// The handle is ignored. Only the record's own size is copied, so a larger buffer keeps its tail
// unchanged.
BOOL GetFileVersionInfoA(const char* fileName, DWORD, DWORD size, void* data)
{
    if (data == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<char> bytes = ReadVersionSection(fileName);
    // ReadVersionSection has already set the last error for an empty result.
    if (bytes.empty())
        return FALSE;
    if (bytes.size() > size)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    return TRUE;
}

// The block's length is not passed in, so only the header's magic and its declared size guide the
// reads that follow.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** value, UINT* length)
{
    if (value == nullptr || length == nullptr || subBlock == nullptr || block == nullptr)
        return FALSE;
    // The block came from GetFileVersionInfoA, which checked it against the file's section.
    const auto* bytes = static_cast<const char*>(block);
    RecordHeader header;
    std::memcpy(&header, bytes, sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.size < sizeof(RecordHeader))
        return FALSE;
    const std::string_view path = subBlock;
    // The interface hands back void*, so pointers into the caller's const block lose const here.
    auto* record = const_cast<char*>(bytes);
    // The fixed information starts at offset 8 + 4 = 12 and is 52 bytes long.
    if (path == "\\" || path.empty())
    {
        *value = record + offsetof(RecordHeader, fixed);
        *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    // language and codePage are adjacent WORDs starting at offset 64, giving one 4-byte item.
    if (EqualsIgnoringAsciiCase(path, "\\VarFileInfo\\Translation"))
    {
        *value = record + offsetof(RecordHeader, language);
        *length = 2 * sizeof(WORD);
        return TRUE;
    }
    constexpr std::string_view kStrings = "\\StringFileInfo\\";
    char translation[9];
    // Eight lowercase hex digits plus the terminating zero; language 0x0409 with code page 0x04b0
    // gives "040904b0". The comparison below ignores case, so an uppercase path also matches.
    std::snprintf(translation, sizeof translation, "%04x%04x", header.language, header.codePage);
    // The prefix is 16 characters, then 8 hex digits and a backslash. The path must be longer than
    // those 25 characters, so the string name after them is never empty.
    if (path.size() > kStrings.size() + 9 &&
        EqualsIgnoringAsciiCase(path.substr(0, kStrings.size()), kStrings) &&
        EqualsIgnoringAsciiCase(path.substr(kStrings.size(), 8), translation) &&
        path[kStrings.size() + 8] == '\\')
    {
        // The search is bounded by the record's declared size, not by the buffer the caller
        // allocated.
        const char* found = FindString(bytes, header.size, path.substr(kStrings.size() + 9));
        if (found == nullptr)
            return FALSE;
        *value = const_cast<char*>(found);
        *length = static_cast<UINT>(std::strlen(found) + 1);
        return TRUE;
    }
    return FALSE;
}
