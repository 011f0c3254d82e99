/*
 * Keeps an entry's attributes in a vector that is searched linearly, with names matched without
 * regard to ASCII case. AddValue merges a value into an attribute of that name when there is one.
 * AddAttribute appends without looking, so it alone can put a second attribute of one name into
 * the entry.
 */
#include "platform/adsi/DirectoryEntry.h"

#include "platform/adsi/LdapText.h"

CDirectoryEntry::CDirectoryEntry(std::string dn) : m_dn(std::move(dn)) {}

const CDirectoryEntry::Values* CDirectoryEntry::Find(std::string_view name) const
{
    for (const Attribute& attribute : m_attributes)
        if (EqualsIgnoringAsciiCase(attribute.first, name))
            return &attribute.second;
    return nullptr;
}

CDirectoryEntry::Values* CDirectoryEntry::FindToTake(std::string_view name)
{
    for (Attribute& attribute : m_attributes)
        if (EqualsIgnoringAsciiCase(attribute.first, name))
            return &attribute.second;
    return nullptr;
}

// Example: a value for "Mail" after one for "mail" joins the existing list, and the attribute
// keeps its first spelling.
void CDirectoryEntry::AddValue(std::string_view name, std::string value)
{
    for (Attribute& attribute : m_attributes)
        if (EqualsIgnoringAsciiCase(attribute.first, name))
        {
            attribute.second.push_back(std::move(value));
            return;
        }
    // A braced list would copy the value: its elements cannot be moved from.
    Values values;
    values.push_back(std::move(value));
    m_attributes.emplace_back(std::string(name), std::move(values));
}

void CDirectoryEntry::AddAttribute(std::string name, Values values)
{
    m_attributes.emplace_back(std::move(name), std::move(values));
}
