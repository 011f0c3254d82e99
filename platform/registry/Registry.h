#pragma once
// The registry: hives of keys holding a default value (name "") and named values of the types
// REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY and REG_MULTI_SZ.
//
// Each hive is a readable text file below $VYR_PLATFORM_ROOT/registry (default
// /var/lib/vyr-platform): the machine hive in that folder, each user's hive in users/<uid>/, a
// folder of that user's own. Every change reads the hive, changes it and writes it back
// atomically (an exclusive temporary file of a unique name, fsync, rename, fsync of the folder;
// never through a symbolic link; the hive's owner, group and mode kept) under a lock held across
// the whole read-modify-write, so that the SMTP host, the installer and the configuration
// interface can change it at once and no change is lost. A hive file that cannot be parsed is reported as
// ERROR_BADDB and never rewritten, so a damaged file is neither mistaken for an empty registry nor
// overwritten.
//
// Key and value names are compared without regard to the case of ASCII letters and keep the case
// in which they were created. Subkey paths use "\" as separator. Every operation returns a Win32
// error code as the registry does: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key or value,
// ERROR_MORE_DATA, ERROR_ACCESS_DENIED, ERROR_BADDB, ...

#include "platform/win32/SystemMessage.h"
#include "platform/win32/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

// Registry error codes beyond the common ones of SystemMessage.h.
constexpr DWORD ERROR_BADDB = 1009;       // the hive file is damaged
constexpr DWORD ERROR_CANTWRITE = 1013;   // the hive file could not be written
constexpr DWORD ERROR_KEY_DELETED = 1018; // the open key was deleted meanwhile

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Access rights. Only reading and writing are told apart: a write right on a hive that this
// process may not rewrite (its folder, its file or its lock) is refused with ERROR_ACCESS_DENIED
// when the key is opened.
using REGSAM = DWORD;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// The predefined keys. HKEY_CLASSES_ROOT is the view of HKEY_LOCAL_MACHINE\Software\Classes;
// HKEY_CURRENT_USER is a hive of its own for every user id.
enum class RegistryHive
{
    LocalMachine,
    ClassesRoot,
    CurrentUser,
};
constexpr RegistryHive HKEY_LOCAL_MACHINE = RegistryHive::LocalMachine;
constexpr RegistryHive HKEY_CLASSES_ROOT = RegistryHive::ClassesRoot;
constexpr RegistryHive HKEY_CURRENT_USER = RegistryHive::CurrentUser;

// An open registry key. Holds no file open: each operation reads or changes the hive under its
// lock, so a key object may live long and sees the changes of other processes.
class CRegistryKey
{
public:
    CRegistryKey() = default;
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;
    CRegistryKey(CRegistryKey&& other) noexcept;
    CRegistryKey& operator=(CRegistryKey&& other) noexcept;
    ~CRegistryKey() = default;

    // Opens an existing key; an empty subkey opens the parent itself. ERROR_FILE_NOT_FOUND when
    // it does not exist.
    LONG Open(RegistryHive hive, std::string_view subKey, REGSAM access = KEY_READ);
    LONG Open(const CRegistryKey& parent, std::string_view subKey, REGSAM access = KEY_READ);
    // Opens the key, creating it and its missing parents; created tells whether it was new.
    LONG Create(RegistryHive hive, std::string_view subKey, REGSAM access = KEY_ALL_ACCESS,
                bool* created = nullptr);
    LONG Create(const CRegistryKey& parent, std::string_view subKey, REGSAM access = KEY_ALL_ACCESS,
                bool* created = nullptr);
    void Close();
    bool IsOpen() const { return m_open; }

    // The hive and the key's path inside it ("" for the hive's root).
    RegistryHive Hive() const { return m_hive; }
    const std::string& Path() const { return m_path; }

    // The type of a value (REG_SZ, ...).
    LONG QueryType(std::string_view name, DWORD& type) const;
    // A REG_SZ or REG_EXPAND_SZ value (not expanded) in the system code page; type, when given,
    // receives which of the two it is. ERROR_FILE_NOT_FOUND when missing; a value of another type
    // gives ERROR_BAD_FORMAT. The other queries refuse a value of another type the same way.
    LONG QueryString(std::string_view name, std::string& value, DWORD* type = nullptr) const;
    // The same in UTF-16, as the registry holds it.
    LONG QueryWideString(std::string_view name, std::u16string& value, DWORD* type = nullptr) const;
    LONG QueryDword(std::string_view name, DWORD& value) const;
    LONG QueryBinary(std::string_view name, std::vector<BYTE>& value) const;
    // A REG_MULTI_SZ value as its strings, in the system code page.
    LONG QueryMultiString(std::string_view name, std::vector<std::string>& value) const;

    // Sets a value, replacing one of the same name whatever its type. Strings are taken in the
    // system code page; type is REG_SZ or REG_EXPAND_SZ.
    LONG SetString(std::string_view name, std::string_view value, DWORD type = REG_SZ);
    LONG SetWideString(std::string_view name, std::u16string_view value, DWORD type = REG_SZ);
    LONG SetDword(std::string_view name, DWORD value);
    LONG SetBinary(std::string_view name, const std::vector<BYTE>& value);
    LONG SetMultiString(std::string_view name, const std::vector<std::string>& value);
    LONG DeleteValue(std::string_view name);

    // Deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED otherwise, as the
    // registry refuses it).
    LONG DeleteSubKey(std::string_view subKey);
    // Deletes a subkey with everything below it; an empty subKey deletes everything below this key
    // (its values and subkeys) and keeps the key.
    LONG DeleteTree(std::string_view subKey);

    // The names of the direct subkeys (sorted without regard to case, as the registry lists them)
    // and of the values (in the order they were first set).
    LONG EnumSubKeys(std::vector<std::string>& names) const;
    LONG EnumValues(std::vector<std::string>& names) const;

private:
    LONG OpenPath(RegistryHive hive, std::string path, REGSAM access, bool create, bool* created);

    RegistryHive m_hive = RegistryHive::LocalMachine;
    std::string m_path;
    REGSAM m_access = 0;
    bool m_open = false;
};

// True when the key exists (a short form of CRegistryKey::Open for questions of presence).
bool RegistryKeyExists(RegistryHive hive, std::string_view subKey);

// The folder that holds the hive files: $VYR_PLATFORM_ROOT/registry.
std::string GetRegistryFolder();
