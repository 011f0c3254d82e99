#pragma once
// One key of a hive in memory: its values and its subkeys. Names are UTF-8 and compared without
// regard to the case of ASCII letters; they keep the case in which they were created.

#include "platform/win32/WinTypes.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CRegistryValue
{
    std::string name; // UTF-8; "" is the default value
    DWORD type = 0;
    std::u16string text;                 // REG_SZ, REG_EXPAND_SZ
    std::vector<std::u16string> strings; // REG_MULTI_SZ
    DWORD number = 0;                    // REG_DWORD
    std::vector<BYTE> bytes;             // REG_BINARY
};

// Orders names as the registry does: ASCII letters without regard to case.
struct CRegistryNameLess
{
    using is_transparent = void;
    bool operator()(std::string_view first, std::string_view second) const;
};

bool RegistryNamesEqual(std::string_view first, std::string_view second);

class CRegistryNode
{
public:
    using SubKeys = std::map<std::string, std::unique_ptr<CRegistryNode>, CRegistryNameLess>;

    CRegistryNode() = default;
    CRegistryNode(const CRegistryNode& other);
    CRegistryNode& operator=(const CRegistryNode&) = delete;

    const std::vector<CRegistryValue>& Values() const { return m_values; }
    const SubKeys& Children() const { return m_children; }

    const CRegistryValue* FindValue(std::string_view name) const;
    // Replaces a value of the same name in its place, or appends it.
    void SetValue(CRegistryValue value);
    bool DeleteValue(std::string_view name);

    const CRegistryNode* FindChild(std::string_view name) const;
    CRegistryNode* FindChild(std::string_view name);
    // The child of that name, created when missing.
    CRegistryNode& ProvideChild(std::string_view name, bool* created = nullptr);
    bool RemoveChild(std::string_view name);
    // Removes every value and subkey.
    void Clear();

    // The key at a path of names below this one (this key for an empty path); nullptr when
    // missing.
    const CRegistryNode* Find(const std::vector<std::string>& path) const;
    CRegistryNode* Find(const std::vector<std::string>& path);

private:
    std::vector<CRegistryValue> m_values;
    SubKeys m_children;
};
