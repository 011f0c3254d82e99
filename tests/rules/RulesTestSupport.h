#pragma once
// Helpers of the rule-model tests: a temporary folder holding a copy of a small module (so the
// rule store's files lie in that folder), a byte builder for hand-made rule files, and a
// comparison of two rules field by field.

#include "common/Job.h"
#include "common/VYRMemoryArchive.h"
#include "platform/win32/ModuleFile.h"
#include "platform/win32/WinTypes.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A fresh folder, removed with everything in it at the end; the module copied into it names
// it as its folder.
class TestModuleFolder
{
public:
    TestModuleFolder();
    ~TestModuleFolder();
    TestModuleFolder(const TestModuleFolder&) = delete;
    TestModuleFolder& operator=(const TestModuleFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    HMODULE Module() const { return m_module; }

    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_path / name); }

private:
    std::filesystem::path m_path;
    void* m_library = nullptr;
    HMODULE m_module = nullptr;
};

// Little-endian bytes in the archive's forms, built independently of the archive code.
class Bytes
{
public:
    Bytes& Raw(const std::string& bytes);
    Bytes& Dword(DWORD value); // 32-bit value form
    Bytes& Byte(BYTE value);   // byte value form
    Bytes& Int64(LONGLONG value);
    Bytes& String(const std::string& text);
    Bytes& List(std::initializer_list<std::string> texts);
    Bytes& RecordSet(std::initializer_list<std::pair<std::string, std::string>> records);
    Bytes& Map(std::initializer_list<std::string> entries);
    const std::string& Get() const { return m_bytes; }

private:
    Bytes& Le32(DWORD value);
    std::string m_bytes;
};

std::string FromHex(const std::string& hex);

// An archive loaded from the bytes, through a file in the folder.
std::unique_ptr<CVYRMemoryArchive> LoadArchive(const TestModuleFolder& folder, const std::string& bytes);
std::string WrittenBytes(const CJob& job);

void ExpectSameRule(const CJob& expected, const CJob& actual);

// Fixes the local time zone for a test and restores the previous one.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();

private:
    std::string m_previous;
    bool m_hadPrevious;
};

// Local midnight of the given date, as seconds since 1970 UTC.
LONGLONG LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
