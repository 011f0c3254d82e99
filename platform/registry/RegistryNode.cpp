/*
 * Gives hive keys their case-insensitive names and their contents. CRegistryNameLess orders and
 * RegistryNamesEqual matches names by folding only ASCII A to Z, and the subkey map uses the
 * former as a transparent comparator, so lookups take a string_view without building a string.
 * Values live in a vector searched linearly and kept in the order of first setting; subkeys are
 * owned through unique_ptr, and the copy constructor clones the whole subtree.
 */
#include "platform/registry/RegistryNode.h"

#include <algorithm>

namespace
{
char FoldAscii(char c)
{
    // Only A to Z are folded; bytes of multibyte UTF-8 stay as they are, so "É" and "é" are
    // different names.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

bool CRegistryNameLess::operator()(std::string_view first, std::string_view second) const
{
    // Bytes are compared unsigned after folding, so bytes of 0x80 and up sort after ASCII and "_"
    // (0x5F) sorts before "Z", which folds to 'z' (0x7A).
    return std::lexicographical_compare(
        first.begin(), first.end(), second.begin(), second.end(),
        [](char a, char b)
        { return static_cast<unsigned char>(FoldAscii(a)) < static_cast<unsigned char>(FoldAscii(b)); });
}

bool RegistryNamesEqual(std::string_view first, std::string_view second)
{
    return first.size() == second.size() &&
           std::equal(first.begin(), first.end(), second.begin(),
                      [](char a, char b) { return FoldAscii(a) == FoldAscii(b); });
}

// Every child is cloned, so a copy can be changed, as Modify does with the cached tree, without
// touching the original.
CRegistryNode::CRegistryNode(const CRegistryNode& other) : m_values(other.m_values)
{
    for (const auto& [name, child] : other.m_children)
        m_children.emplace(name, std::make_unique<CRegistryNode>(*child));
}

const CRegistryValue* CRegistryNode::FindValue(std::string_view name) const
{
    const auto found =
        std::find_if(m_values.begin(), m_values.end(),
                     [&](const CRegistryValue& value) { return RegistryNamesEqual(value.name, name); });
    return found == m_values.end() ? nullptr : &*found;
}

// A value of an existing name is replaced in its place, which keeps the order in which names were
// first set; setting "PATH" after "Path" keeps the name "Path".
void CRegistryNode::SetValue(CRegistryValue value)
{
    const auto found = std::find_if(m_values.begin(), m_values.end(),
                                    [&](const CRegistryValue& existing)
                                    { return RegistryNamesEqual(existing.name, value.name); });
    if (found == m_values.end())
    {
        m_values.push_back(std::move(value));
        return;
    }
    // The name keeps the case in which it was first set, as the registry keeps it.
    value.name = found->name;
    *found = std::move(value);
}

bool CRegistryNode::DeleteValue(std::string_view name)
{
    const auto found =
        std::find_if(m_values.begin(), m_values.end(),
                     [&](const CRegistryValue& value) { return RegistryNamesEqual(value.name, name); });
    if (found == m_values.end())
        return false;
    // Erasing shifts the later values up and keeps their order.
    m_values.erase(found);
    return true;
}

const CRegistryNode* CRegistryNode::FindChild(std::string_view name) const
{
    const auto found = m_children.find(name);
    return found == m_children.end() ? nullptr : found->second.get();
}

CRegistryNode* CRegistryNode::FindChild(std::string_view name)
{
    const auto found = m_children.find(name);
    return found == m_children.end() ? nullptr : found->second.get();
}

// A new child is stored under the name as given, keeping its case; an existing one keeps its own
// case whatever the case asked for.
CRegistryNode& CRegistryNode::ProvideChild(std::string_view name, bool* created)
{
    auto found = m_children.find(name);
    const bool isNew = found == m_children.end();
    if (isNew)
        found = m_children.emplace(std::string(name), std::make_unique<CRegistryNode>()).first;
    if (created != nullptr)
        *created = isNew;
    return *found->second;
}

bool CRegistryNode::RemoveChild(std::string_view name)
{
    const auto found = m_children.find(name);
    if (found == m_children.end())
        return false;
    // The unique_ptr frees the child's whole subtree with it.
    m_children.erase(found);
    return true;
}

void CRegistryNode::Clear()
{
    m_values.clear();
    m_children.clear();
}

const CRegistryNode* CRegistryNode::Find(const std::vector<std::string>& path) const
{
    const CRegistryNode* node = this;
    for (const std::string& name : path)
    {
        node = node->FindChild(name);
        if (node == nullptr)
            return nullptr;
    }
    return node;
}

CRegistryNode* CRegistryNode::Find(const std::vector<std::string>& path)
{
    // The non-const lookup reuses the const one, so both follow the same path rules.
    return const_cast<CRegistryNode*>(static_cast<const CRegistryNode*>(this)->Find(path));
}
