#pragma once
// One directory object as the backends hand it over: its distinguished name and its attributes
// with their values in UTF-8, in the order the directory gave them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CDirectoryEntry
{
public:
    using Values = std::vector<std::string>;
    using Attribute = std::pair<std::string, Values>;

    CDirectoryEntry() = default;
    explicit CDirectoryEntry(std::string dn);

    const std::string& Dn() const { return m_dn; }
    void SetDn(std::string dn) { m_dn = std::move(dn); }
    const std::vector<Attribute>& Attributes() const { return m_attributes; }

    // The values of an attribute (name compared without regard to ASCII case); null when absent.
    const Values* Find(std::string_view name) const;
    void AddValue(std::string_view name, std::string value);
    // Appends an attribute that the entry does not hold yet, without looking for it: for callers
    // that know the name is new, as a search that selects distinct names does.
    void AddAttribute(std::string name, Values values);
    void ReserveAttributes(std::size_t count) { m_attributes.reserve(count); }
    // The values of an attribute for the caller to move away: a name asked for again finds them
    // empty, so that no value is handed over twice.
    Values* FindToTake(std::string_view name);

private:
    std::string m_dn;
    std::vector<Attribute> m_attributes;
};
