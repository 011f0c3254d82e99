#pragma once
// German display names of the placeholders a rule can test for its sender's directory field.

#include <map>
#include <string>

class CPlaceholderCatalog
{
public:
    using Map = std::map<std::string, std::string>;
    using const_iterator = Map::const_iterator;

    CPlaceholderCatalog();

    // The placeholder of a display name (exact, case-sensitive); empty when unknown.
    std::string GetPlaceholder(const std::string& displayName) const;

    const_iterator begin() const { return m_map->begin(); }
    const_iterator end() const { return m_map->end(); }
    size_t size() const { return m_map->size(); }

private:
    const Map* m_map; // the process-wide table
};
