/*
 * Keys of the registry over the hive store. A CRegistryKey holds only a hive, a backslash-joined
 * path and the access it was opened with, so each query or change finds its node again by that
 * path and sees whatever other keys have written or deleted since. Reads take a snapshot of the
 * hive file through CRegistryStore::Read. Writes pass a lambda to CRegistryStore::Modify that
 * edits the hive's root node and reports through its bool whether anything changed. Locate maps
 * HKEY_CLASSES_ROOT onto HKLM\Software\Classes, and names given in the system code page are
 * matched in UTF-8.
 */
#include "platform/registry/Registry.h"

#include "platform/registry/RegistryStore.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <functional>
#include <utility>

// Names are held in UTF-8 and given in the system code page.
namespace
{
// Any one of these rights marks a key as opened for writing: OpenPath then checks the store's
// write access, and ChangeKey refuses keys opened without any of them.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x10000 /* DELETE */;

// Empty segments are dropped, so "a\\\\b\\" gives {"a", "b"}; each name is converted to UTF-8
// here, so callers pass paths in the system code page.
std::vector<std::string> SplitPath(std::string_view path)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        if (end > start)
            names.push_back(AnsiToUtf8(path.substr(start, end - start)));
        start = end + 1;
    }
    return names;
}

// Normalizes while joining: parent "Software" with "\\Foo\\\\Bar" gives "Software\\Foo\\Bar". The
// result stays in the system code page; conversion happens later, when Locate splits it.
std::string JoinPath(const std::string& parent, std::string_view subKey)
{
    std::string path = parent;
    std::size_t start = 0;
    while (start <= subKey.size())
    {
        const std::size_t end = std::min(subKey.find('\\', start), subKey.size());
        if (end > start)
        {
            if (!path.empty())
                path += '\\';
            path.append(subKey.substr(start, end - start));
        }
        start = end + 1;
    }
    return path;
}

// Where a key of a hive lies in the hive files: HKEY_CLASSES_ROOT is HKLM\Software\Classes.
struct CPhysicalKey
{
    RegistryHive file;
    std::vector<std::string> path;
    std::size_t rootDepth; // the names of path that belong to the hive's root
};

// For HKCR "CLSID\\X" the result is file LocalMachine, path {"Software", "Classes", "CLSID", "X"}
// and rootDepth 2; for the other hives the file is the hive itself and rootDepth is 0.
CPhysicalKey Locate(RegistryHive hive, const std::string& path)
{
    CPhysicalKey key{hive, {}, 0};
    if (hive == RegistryHive::ClassesRoot)
    {
        key.file = RegistryHive::LocalMachine;
        key.path = {"Software", "Classes"};
        key.rootDepth = 2;
    }
    for (std::string& name : SplitPath(path))
        key.path.push_back(std::move(name));
    return key;
}

// The node of the key in a hive, or an empty stand-in for a hive's root that has no entry yet.
const CRegistryNode* FindKey(const CRegistryNode& root, const CPhysicalKey& key)
{
    // Shared and never changed; it is returned only when the path stops at the hive's root, so
    // opening HKCR itself succeeds before Software\Classes exists.
    static const CRegistryNode emptyRoot;
    const CRegistryNode* node = root.Find(key.path);
    if (node == nullptr && key.path.size() == key.rootDepth)
        return &emptyRoot;
    return node;
}

// Creates the names that form the hive's root (Software and Classes for HKCR) and returns the
// deepest; with rootDepth 0 it returns the store root itself.
CRegistryNode* ProvideRoot(CRegistryNode& root, const CPhysicalKey& key)
{
    CRegistryNode* node = &root;
    for (std::size_t i = 0; i < key.rootDepth; ++i)
        node = &node->ProvideChild(key.path[i]);
    return node;
}

CRegistryValue StringValue(std::string_view name, std::u16string text, DWORD type)
{
    CRegistryValue value;
    value.name = AnsiToUtf8(name);
    value.type = type;
    value.text = std::move(text);
    return value;
}
} // namespace

// Closing the source clears its path and open flag, so only the new object goes on reading or
// writing the key.
CRegistryKey::CRegistryKey(CRegistryKey&& other) noexcept
    : m_hive(other.m_hive), m_path(std::move(other.m_path)), m_access(other.m_access), m_open(other.m_open)
{
    other.Close();
}

CRegistryKey& CRegistryKey::operator=(CRegistryKey&& other) noexcept
{
    if (this != &other)
    {
        m_hive = other.m_hive;
        m_path = std::move(other.m_path);
        m_access = other.m_access;
        m_open = other.m_open;
        other.Close();
    }
    return *this;
}

LONG CRegistryKey::Open(RegistryHive hive, std::string_view subKey, REGSAM access)
{
    // Joining onto an empty parent only normalizes the separators of subKey.
    return OpenPath(hive, JoinPath("", subKey), access, false, nullptr);
}

LONG CRegistryKey::Open(const CRegistryKey& parent, std::string_view subKey, REGSAM access)
{
    // The child takes the parent's hive and joins onto its path; the parent's access rights play
    // no part in the child's.
    if (!parent.IsOpen())
        return ERROR_INVALID_HANDLE;
    return OpenPath(parent.m_hive, JoinPath(parent.m_path, subKey), access, false, nullptr);
}

LONG CRegistryKey::Create(RegistryHive hive, std::string_view subKey, REGSAM access, bool* created)
{
    return OpenPath(hive, JoinPath("", subKey), access, true, created);
}

LONG CRegistryKey::Create(const CRegistryKey& parent, std::string_view subKey, REGSAM access, bool* created)
{
    if (!parent.IsOpen())
        return ERROR_INVALID_HANDLE;
    return OpenPath(parent.m_hive, JoinPath(parent.m_path, subKey), access, true, created);
}

void CRegistryKey::Close()
{
    m_open = false;
    m_path.clear();
    m_access = 0;
}

LONG CRegistryKey::OpenPath(RegistryHive hive, std::string path, REGSAM access, bool create, bool* created)
{
    // Closing first means any failure below leaves this key closed, whatever it held before.
    Close();
    if (created != nullptr)
        *created = false;
    const CPhysicalKey key = Locate(hive, path);
    // Write rights are checked before existence, so a hive the store will not let us write refuses
    // a write-mode open even of an existing key.
    if ((create || (access & kWriteRights) != 0))
    {
        const LONG rights = CRegistryStore::CheckWriteAccess(key.file);
        if (rights != ERROR_SUCCESS)
            return rights;
    }
    std::shared_ptr<const CRegistryNode> root;
    LONG result = CRegistryStore::Read(key.file, root);
    if (result != ERROR_SUCCESS)
        return result;
    // Existence is checked on a snapshot; only the path is kept, never the node.
    if (FindKey(*root, key) == nullptr)
    {
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        // Creates every missing name along the full physical path, HKCR's Software\Classes
        // included; changed becomes true only if some name was new, which tells Modify whether to
        // write.
        result = CRegistryStore::Modify(key.file,
                                        [&](CRegistryNode& changedRoot, bool& changed)
                                        {
                                            CRegistryNode* node = &changedRoot;
                                            for (const std::string& name : key.path)
                                            {
                                                bool isNew = false;
                                                node = &node->ProvideChild(name, &isNew);
                                                changed = changed || isNew;
                                            }
                                            return static_cast<LONG>(ERROR_SUCCESS);
                                        });
        if (result != ERROR_SUCCESS)
            return result;
        if (created != nullptr)
            *created = true;
    }
    // State is recorded only after every step has succeeded.
    m_hive = hive;
    m_path = std::move(path);
    m_access = access;
    m_open = true;
    return ERROR_SUCCESS;
}

namespace
{
// Runs read on the key's node in the current hive.
template <class Read> LONG ReadKey(bool open, RegistryHive hive, const std::string& path, Read read)
{
    // Each read looks the key up again in the current snapshot, so a key removed after it was
    // opened gives ERROR_KEY_DELETED rather than ERROR_FILE_NOT_FOUND.
    if (!open)
        return ERROR_INVALID_HANDLE;
    const CPhysicalKey key = Locate(hive, path);
    std::shared_ptr<const CRegistryNode> root;
    const LONG result = CRegistryStore::Read(key.file, root);
    if (result != ERROR_SUCCESS)
        return result;
    const CRegistryNode* node = FindKey(*root, key);
    if (node == nullptr)
        return ERROR_KEY_DELETED;
    return read(*node);
}

template <class Read>
LONG ReadValue(bool open, RegistryHive hive, const std::string& path, std::string_view name, Read read)
{
    return ReadKey(open, hive, path,
                   [&](const CRegistryNode& node) -> LONG
                   {
                       // Value names are stored in UTF-8, so the caller's code-page name is
                       // converted before the lookup.
                       const CRegistryValue* value = node.FindValue(AnsiToUtf8(name));
                       if (value == nullptr)
                           return ERROR_FILE_NOT_FOUND;
                       return read(*value);
                   });
}

// Runs change on the key's node in a copy of the hive and writes it when change succeeds.
LONG ChangeKey(bool open, REGSAM access, RegistryHive hive, const std::string& path,
               const std::function<LONG(CRegistryNode&, bool&)>& change)
{
    if (!open)
        return ERROR_INVALID_HANDLE;
    // Checked against the rights recorded at open, before the store is touched.
    if ((access & kWriteRights) == 0)
        return ERROR_ACCESS_DENIED;
    const CPhysicalKey key = Locate(hive, path);
    return CRegistryStore::Modify(key.file,
                                  [&](CRegistryNode& root, bool& changed) -> LONG
                                  {
                                      // A missing HKCR root is created inside the change so values
                                      // can be set on it; any other missing key fails.
                                      CRegistryNode* node = root.Find(key.path);
                                      if (node == nullptr && key.path.size() == key.rootDepth)
                                          node = ProvideRoot(root, key);
                                      if (node == nullptr)
                                          return ERROR_KEY_DELETED;
                                      return change(*node, changed);
                                  });
}
} // namespace

LONG CRegistryKey::QueryType(std::string_view name, DWORD& type) const
{
    return ReadValue(m_open, m_hive, m_path, name,
                     [&](const CRegistryValue& value)
                     {
                         type = value.type;
                         return static_cast<LONG>(ERROR_SUCCESS);
                     });
}

LONG CRegistryKey::QueryWideString(std::string_view name, std::u16string& text, DWORD* type) const
{
    return ReadValue(m_open, m_hive, m_path, name,
                     [&](const CRegistryValue& value) -> LONG
                     {
                         // Only REG_SZ and REG_EXPAND_SZ are read as strings; any other type gives
                         // ERROR_BAD_FORMAT and leaves text and type untouched.
                         if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
                             return ERROR_BAD_FORMAT;
                         text = value.text;
                         if (type != nullptr)
                             *type = value.type;
                         return ERROR_SUCCESS;
                     });
}

LONG CRegistryKey::QueryString(std::string_view name, std::string& text, DWORD* type) const
{
    std::u16string wide;
    const LONG result = QueryWideString(name, wide, type);
    if (result == ERROR_SUCCESS)
        text = WideToMultiByte(wide, CP_ACP);
    return result;
}

LONG CRegistryKey::QueryDword(std::string_view name, DWORD& number) const
{
    return ReadValue(m_open, m_hive, m_path, name,
                     [&](const CRegistryValue& value) -> LONG
                     {
                         if (value.type != REG_DWORD)
                             return ERROR_BAD_FORMAT;
                         number = value.number;
                         return ERROR_SUCCESS;
                     });
}

LONG CRegistryKey::QueryBinary(std::string_view name, std::vector<BYTE>& bytes) const
{
    return ReadValue(m_open, m_hive, m_path, name,
                     [&](const CRegistryValue& value) -> LONG
                     {
                         if (value.type != REG_BINARY)
                             return ERROR_BAD_FORMAT;
                         bytes = value.bytes;
                         return ERROR_SUCCESS;
                     });
}

LONG CRegistryKey::QueryMultiString(std::string_view name, std::vector<std::string>& strings) const
{
    return ReadValue(m_open, m_hive, m_path, name,
                     [&](const CRegistryValue& value) -> LONG
                     {
                         if (value.type != REG_MULTI_SZ)
                             return ERROR_BAD_FORMAT;
                         // The output is cleared only after the type check passes, so a wrong-type
                         // value leaves the caller's vector as it was.
                         strings.clear();
                         for (const std::u16string& text : value.strings)
                             strings.push_back(WideToMultiByte(text, CP_ACP));
                         return ERROR_SUCCESS;
                     });
}

namespace
{
LONG SetValueOf(bool open, REGSAM access, RegistryHive hive, const std::string& path, CRegistryValue value)
{
    // Setting needs KEY_SET_VALUE specifically, not just any write right; a closed key skips this
    // check so that ChangeKey reports ERROR_INVALID_HANDLE instead.
    if ((access & KEY_SET_VALUE) == 0 && open)
        return ERROR_ACCESS_DENIED;
    return ChangeKey(open, access, hive, path,
                     [&](CRegistryNode& node, bool& changed)
                     {
                         node.SetValue(std::move(value));
                         // Marked changed even when the new value equals the old, so every
                         // successful set reaches Modify as a change.
                         changed = true;
                         return static_cast<LONG>(ERROR_SUCCESS);
                     });
}
} // namespace

LONG CRegistryKey::SetWideString(std::string_view name, std::u16string_view text, DWORD type)
{
    // The type is checked before the key's state, so a wrong type gives ERROR_INVALID_PARAMETER
    // even on a closed key.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_PARAMETER;
    return SetValueOf(m_open, m_access, m_hive, m_path, StringValue(name, std::u16string(text), type));
}

LONG CRegistryKey::SetString(std::string_view name, std::string_view text, DWORD type)
{
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_PARAMETER;
    // The text comes from the system code page and is stored in UTF-16, while StringValue converts
    // the name to UTF-8.
    return SetValueOf(m_open, m_access, m_hive, m_path,
                      StringValue(name, MultiByteToWide(text, CP_ACP), type));
}

LONG CRegistryKey::SetDword(std::string_view name, DWORD number)
{
    CRegistryValue value;
    value.name = AnsiToUtf8(name);
    value.type = REG_DWORD;
    value.number = number;
    return SetValueOf(m_open, m_access, m_hive, m_path, std::move(value));
}

LONG CRegistryKey::SetBinary(std::string_view name, const std::vector<BYTE>& bytes)
{
    CRegistryValue value;
    value.name = AnsiToUtf8(name);
    value.type = REG_BINARY;
    value.bytes = bytes;
    return SetValueOf(m_open, m_access, m_hive, m_path, std::move(value));
}

LONG CRegistryKey::SetMultiString(std::string_view name, const std::vector<std::string>& strings)
{
    CRegistryValue value;
    value.name = AnsiToUtf8(name);
    value.type = REG_MULTI_SZ;
    for (const std::string& text : strings)
        value.strings.push_back(MultiByteToWide(text, CP_ACP));
    return SetValueOf(m_open, m_access, m_hive, m_path, std::move(value));
}

LONG CRegistryKey::DeleteValue(std::string_view name)
{
    const std::string utf8Name = AnsiToUtf8(name);
    return ChangeKey(m_open, m_access, m_hive, m_path,
                     [&](CRegistryNode& node, bool& changed) -> LONG
                     {
                         // A missing value leaves changed false and returns ERROR_FILE_NOT_FOUND.
                         changed = node.DeleteValue(utf8Name);
                         return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
                     });
}

LONG CRegistryKey::DeleteSubKey(std::string_view subKey)
{
    // The subkey is a relative path; an empty one (or only separators) names nothing and is
    // refused.
    const std::vector<std::string> names = SplitPath(subKey);
    if (names.empty())
        return ERROR_INVALID_PARAMETER;
    return ChangeKey(m_open, m_access, m_hive, m_path,
                     [&](CRegistryNode& node, bool& changed) -> LONG
                     {
                         // For "A\\B" this finds A below the key, then B as its child.
                         CRegistryNode* parent =
                             node.Find(std::vector<std::string>(names.begin(), names.end() - 1));
                         CRegistryNode* target =
                             parent == nullptr ? nullptr : parent->FindChild(names.back());
                         if (target == nullptr)
                             return ERROR_FILE_NOT_FOUND;
                         // Only a key without subkeys may be removed this way; its own values do
                         // not block it.
                         if (!target->Children().empty())
                             return ERROR_ACCESS_DENIED;
                         changed = parent->RemoveChild(names.back());
                         return ERROR_SUCCESS;
                     });
}

LONG CRegistryKey::DeleteTree(std::string_view subKey)
{
    const std::vector<std::string> names = SplitPath(subKey);
    return ChangeKey(m_open, m_access, m_hive, m_path,
                     [&](CRegistryNode& node, bool& changed) -> LONG
                     {
                         // An empty subKey clears the key's own values and subkeys but keeps the
                         // key; changed is set only if it held something, so clearing an empty key
                         // changes nothing.
                         if (names.empty())
                         {
                             changed = !node.Values().empty() || !node.Children().empty();
                             node.Clear();
                             return ERROR_SUCCESS;
                         }
                         CRegistryNode* parent =
                             node.Find(std::vector<std::string>(names.begin(), names.end() - 1));
                         // Removes the named key together with everything below it in one step.
                         if (parent == nullptr || !parent->RemoveChild(names.back()))
                             return ERROR_FILE_NOT_FOUND;
                         changed = true;
                         return ERROR_SUCCESS;
                     });
}

LONG CRegistryKey::EnumSubKeys(std::vector<std::string>& names) const
{
    return ReadKey(m_open, m_hive, m_path,
                   [&](const CRegistryNode& node)
                   {
                       names.clear();
                       // Names are converted back to the system code page in the order the node
                       // holds them.
                       for (const auto& child : node.Children())
                           names.push_back(Utf8ToAnsi(child.first));
                       return static_cast<LONG>(ERROR_SUCCESS);
                   });
}

LONG CRegistryKey::EnumValues(std::vector<std::string>& names) const
{
    return ReadKey(m_open, m_hive, m_path,
                   [&](const CRegistryNode& node)
                   {
                       names.clear();
                       for (const CRegistryValue& value : node.Values())
                           names.push_back(Utf8ToAnsi(value.name));
                       return static_cast<LONG>(ERROR_SUCCESS);
                   });
}

// Any failure to open for reading, including a store read error, reports the key as absent.
bool RegistryKeyExists(RegistryHive hive, std::string_view subKey)
{
    CRegistryKey key;
    return key.Open(hive, subKey, KEY_READ) == ERROR_SUCCESS;
}
