#pragma once
// The placeholder table: which directory attribute fills which template placeholder. One
// process-wide, read-only instance; the sender lookup asks the directory for exactly these
// attributes.

#include <map>
#include <string>
#include <vector>

class CPlaceholderAttributeMap
{
public:
    using Map = std::map<std::string, std::string>;
    using const_iterator = Map::const_iterator;

    CPlaceholderAttributeMap();

    // A new array of newly allocated UTF-16 attribute names in the table's order; give it back
    // with FreeAttributeList.
    char16_t** BuildAttributeList(unsigned int& count) const;
    static void FreeAttributeList(char16_t** list, unsigned int count);
    // The same list, made once with the table: every message's lookup asks for it. It lives as
    // long as the table and is not given back.
    char16_t* const* AttributeNames() const { return m_attributeNames.data(); }

    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    const_iterator find(const std::string& placeholder) const { return m_map.find(placeholder); }
    size_t size() const { return m_map.size(); }

private:
    Map m_map;
    std::vector<std::u16string> m_wideAttributes;
    std::vector<char16_t*> m_attributeNames;
};

// The table, built on the first call (safe when several threads make that call at once).
const CPlaceholderAttributeMap& GetPlaceholderAttributeMap();
