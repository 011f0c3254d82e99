#pragma once
// A search filter in the string form of RFC 4515: parsed, matched against entries (for the LDIF
// backend) and written back (for a server). Extensible matches are not supported.

#include "platform/adsi/AttributeSchema.h"
#include "platform/adsi/DirectoryEntry.h"

#include <string>
#include <string_view>
#include <vector>

class CLdapFilter
{
public:
    enum class Kind
    {
        And,
        Or,
        Not,
        Equal,
        Approx,
        GreaterOrEqual,
        LessOrEqual,
        Present,
        Substrings,
    };

    // Throws CDirectoryError(E_ADS_INVALID_FILTER) on a malformed filter. A filter without
    // surrounding parentheses ("mail=x") is taken as one item, as ADSI accepts it.
    static CLdapFilter Parse(std::string_view text);

    std::string ToString() const;
    bool Matches(const CDirectoryEntry& entry, const CAttributeSchema& schema) const;

    // Replaces each short class name in an objectCategory assertion ("person") by the
    // distinguished name of its category below the schema container, as Active Directory does.
    void ExpandCategoryNames(const std::string& schemaNamingContext);

    // Renames the attribute of every assertion on from (compared without regard to case).
    void RenameAttribute(const std::string& from, const std::string& to);

    Kind GetKind() const { return m_kind; }
    const std::string& Attribute() const { return m_attribute; }
    // The assertion value of Equal, Approx and the orderings.
    const std::string& Value() const { return m_value; }
    const std::vector<CLdapFilter>& Children() const { return m_children; }
    // The form in which an equality match compares a value of the type: two values match when
    // their forms are equal (integers excepted, which compare as numbers).
    static std::string ComparableForm(const std::string& value, ADSTYPE type);
    // ComparableForm of the assertion value, made once: a search compares it with every candidate
    // entry and looks it up in the index, and a distinguished name costs much to bring into form.
    // A filter is matched by one search at a time.
    const std::string& ComparableValue(ADSTYPE type) const;

private:
    class CParser;

    bool MatchesValue(const std::string& value, ADSTYPE type) const;
    bool MatchesSubstrings(const std::string& foldedValue) const;

    Kind m_kind = Kind::Present;
    std::string m_attribute;
    std::string m_value;                 // the assertion value, unescaped
    std::vector<std::string> m_pieces;   // substrings: initial, any..., final (initial/final may be empty)
    std::vector<CLdapFilter> m_children; // and, or, not
    mutable std::string m_comparableValue;
    mutable ADSTYPE m_comparableType = ADSTYPE_INVALID;
};
