/*
 * Helpers for the rule tests. TestModuleFolder makes a temporary folder, copies the test library
 * into it and loads that copy, so the module handle it reports points at this folder. The rule
 * store uses that module's folder for its rule file. Bytes builds expected record bytes field by
 * field, and FromHex reads hex written out by hand. LoadArchive, WrittenBytes and ExpectSameRule
 * read rules back and compare them, while ScopedTimeZone and LocalTime pin the local clock. A
 * TestModuleFolder must outlive every store using its module, since its destructor unloads the
 * copy and deletes the folder.
 */
#include "RulesTestSupport.h"

#include "common/Jobs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <stdexcept>

TestModuleFolder::TestModuleFolder()
{
    // mkdtemp replaces the trailing XXXXXX in place, which is why it is given the string's
    // writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "vyr-rules-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
    const std::filesystem::path copy = m_path / "rules_module.so";
    // Each folder gets its own copy at its own path, so the handle this copy reports belongs to
    // this folder and not to another test's.
    std::filesystem::copy_file(VYR_RULES_TEST_MODULE_PATH, copy);
    // RTLD_LOCAL keeps this copy's symbols from resolving those of other copies loaded at the same
    // time.
    m_library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr)
        throw std::runtime_error(dlerror());
    auto handleOf = reinterpret_cast<HMODULE (*)()>(dlsym(m_library, "RulesTestModuleHandle"));
    if (handleOf == nullptr)
        throw std::runtime_error("test module has no handle function");
    m_module = handleOf();
}

TestModuleFolder::~TestModuleFolder()
{
    // The copy is unloaded before its file is deleted along with the folder.
    if (m_library != nullptr)
        dlclose(m_library);
    // Removal errors are swallowed so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TestModuleFolder::WriteFile(const std::string& name, const std::string& bytes) const
{
    // Replaces the whole file. A failed open writes nothing and reports nothing.
    std::ofstream(m_path / name, std::ios::binary) << bytes;
}

std::string TestModuleFolder::ReadFile(const std::string& name) const
{
    std::ifstream in(m_path / name, std::ios::binary);
    // A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes& Bytes::Raw(const std::string& bytes)
{
    m_bytes += bytes;
    return *this;
}

// Appends the four bytes low first. For example, 0x12345678 gives 78 56 34 12.
Bytes& Bytes::Le32(DWORD value)
{
    for (int shift = 0; shift < 32; shift += 8)
        m_bytes += static_cast<char>((value >> shift) & 0xFF);
    return *this;
}

// Dword, Byte and Int64 each start with their size as a four-byte value. So Dword(2) gives
// 04000000 02000000.
Bytes& Bytes::Dword(DWORD value)
{
    return Le32(4).Le32(value);
}

Bytes& Bytes::Byte(BYTE value)
{
    Le32(1);
    m_bytes += static_cast<char>(value);
    return *this;
}

Bytes& Bytes::Int64(LONGLONG value)
{
    Le32(8);
    for (int shift = 0; shift < 64; shift += 8)
        m_bytes += static_cast<char>((static_cast<ULONGLONG>(value) >> shift) & 0xFF);
    return *this;
}

// Appends a byte 01, then the length, then the text. For example, "ab" gives 01 02000000 61 62.
Bytes& Bytes::String(const std::string& text)
{
    m_bytes += '\x01';
    Le32(static_cast<DWORD>(text.size()));
    m_bytes += text;
    return *this;
}

Bytes& Bytes::List(std::initializer_list<std::string> texts)
{
    Dword(static_cast<DWORD>(texts.size()));
    for (const std::string& text : texts)
        String(text);
    return *this;
}

Bytes& Bytes::RecordSet(std::initializer_list<std::pair<std::string, std::string>> records)
{
    // Starts with Dword(1), then the record count, then each key and its second string as Strings.
    Dword(1).Dword(static_cast<DWORD>(records.size()));
    for (const auto& [key, second] : records)
        String(key).String(second);
    return *this;
}

// Produces the same bytes as List.
Bytes& Bytes::Map(std::initializer_list<std::string> entries)
{
    Dword(static_cast<DWORD>(entries.size()));
    for (const std::string& entry : entries)
        String(entry);
    return *this;
}

// Spaces and newlines are skipped and each two digits make one byte, so "0400 00" gives 04 00 00.
// A lone trailing digit is dropped, and std::stoi throws on a non-hex pair.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    std::string digits;
    for (char c : hex)
    {
        if (c == ' ' || c == '\n')
            continue;
        digits += c;
        if (digits.size() == 2)
        {
            bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
            digits.clear();
        }
    }
    return bytes;
}

std::unique_ptr<CVYRMemoryArchive> LoadArchive(const TestModuleFolder& folder, const std::string& bytes)
{
    // The bytes go through a real file in the folder, so archive.bin joins the folder listing.
    folder.WriteFile("archive.bin", bytes);
    auto archive = std::make_unique<CVYRMemoryArchive>();
    if (!archive->LoadFromFile(folder.File("archive.bin")))
        throw std::runtime_error("cannot load the archive");
    return archive;
}

// Two rules with equal written bytes agree in every field that Write puts into the archive.
std::string WrittenBytes(const CJob& job)
{
    CVYRMemoryArchive archive;
    job.Write(archive);
    return std::string(reinterpret_cast<const char*>(archive.GetData()), archive.GetSize());
}

namespace
{
// Returns (key, second string) pairs in the set's own iteration order.
template <class Set> std::vector<std::pair<std::string, std::string>> Records(const CRefCountPtr<Set>& set)
{
    std::vector<std::pair<std::string, std::string>> records;
    for (const auto& record : *set)
        records.emplace_back(record->Key(), record->SecondString());
    return records;
}
} // namespace

// Each field is checked with its own EXPECT, so one run reports every field that differs.
void ExpectSameRule(const CJob& expected, const CJob& actual)
{
    EXPECT_EQ(expected.GetActive(), actual.GetActive());
    EXPECT_EQ(expected.GetName(), actual.GetName());
    EXPECT_EQ(expected.GetUseTextDisclaimer(), actual.GetUseTextDisclaimer());
    EXPECT_EQ(expected.GetTextTemplate(), actual.GetTextTemplate());
    EXPECT_EQ(expected.GetTextTemplateTop(), actual.GetTextTemplateTop());
    EXPECT_EQ(expected.GetUseHtmlDisclaimer(), actual.GetUseHtmlDisclaimer());
    EXPECT_EQ(expected.GetHtmlTemplate(), actual.GetHtmlTemplate());
    EXPECT_EQ(expected.GetHtmlTemplateTop(), actual.GetHtmlTemplateTop());
    EXPECT_EQ(expected.GetInsertAtText(), actual.GetInsertAtText());
    EXPECT_EQ(expected.GetTextMarkers(), actual.GetTextMarkers());
    EXPECT_EQ(expected.GetHtmlMarkers(), actual.GetHtmlMarkers());
    EXPECT_EQ(expected.GetTextUmlauts(), actual.GetTextUmlauts());
    EXPECT_EQ(expected.GetHtmlUmlauts(), actual.GetHtmlUmlauts());
    EXPECT_EQ(expected.GetTextReplacements(), actual.GetTextReplacements());
    EXPECT_EQ(expected.GetHtmlReplacements(), actual.GetHtmlReplacements());
    EXPECT_EQ(expected.GetAttachFile(), actual.GetAttachFile());
    EXPECT_EQ(expected.GetAttachments(), actual.GetAttachments());
    EXPECT_EQ(Records(expected.GetOrgUnits()), Records(actual.GetOrgUnits()));
    EXPECT_EQ(Records(expected.GetSenders()), Records(actual.GetSenders()));
    EXPECT_EQ(expected.GetExcludeSenders(), actual.GetExcludeSenders());
    EXPECT_EQ(Records(expected.GetExcludedSenders()), Records(actual.GetExcludedSenders()));
    EXPECT_EQ(expected.GetSubjectPhrases(), actual.GetSubjectPhrases());
    EXPECT_EQ(expected.GetBodyPhrases(), actual.GetBodyPhrases());
    EXPECT_EQ(expected.GetExcludeBySubject(), actual.GetExcludeBySubject());
    EXPECT_EQ(expected.GetExcludeByBody(), actual.GetExcludeByBody());
    EXPECT_EQ(expected.GetUseDynamicFiles(), actual.GetUseDynamicFiles());
    EXPECT_EQ(expected.GetDynamicTextFile(), actual.GetDynamicTextFile());
    EXPECT_EQ(expected.GetDynamicHtmlFile(), actual.GetDynamicHtmlFile());
    EXPECT_TRUE(expected.GetExtendedOptions() == actual.GetExtendedOptions());
    EXPECT_EQ(expected.GetExcludeRecipientDomains(), actual.GetExcludeRecipientDomains());
    EXPECT_EQ(expected.GetExcludedDomains(), actual.GetExcludedDomains());
    EXPECT_EQ(expected.GetUseValidity(), actual.GetUseValidity());
    EXPECT_EQ(expected.GetValidUntil(), actual.GetValidUntil());
    EXPECT_EQ(expected.GetSenderFieldName(), actual.GetSenderFieldName());
    EXPECT_EQ(expected.GetSenderFieldPattern(), actual.GetSenderFieldPattern());
    EXPECT_EQ(expected.GetSenderDomain(), actual.GetSenderDomain());
    EXPECT_EQ(expected.GetSenderSelection(), actual.GetSenderSelection());
}

ScopedTimeZone::ScopedTimeZone(const char* zone)
{
    // The previous value is copied before setenv, which may overwrite the storage that getenv
    // returned.
    const char* previous = std::getenv("TZ");
    m_hadPrevious = previous != nullptr;
    if (m_hadPrevious)
        m_previous = previous;
    setenv("TZ", zone, 1);
    // tzset makes localtime_r and mktime use the new zone from here on.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // Puts back the exact earlier TZ, or removes it if there was none.
    if (m_hadPrevious)
        setenv("TZ", m_previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

LONGLONG LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies on that date.
    local.tm_isdst = -1;
    // mktime gives -1 when the time cannot be represented.
    return static_cast<LONGLONG>(std::mktime(&local));
}
