#pragma once
// The attribute types of a directory's schema, as far as the directory layer needs them: the
// ADSI type of each attribute's values, derived from its syntax (inherited along SUP).

#include "platform/adsi/Adsi.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CAttributeSchema
{
public:
    // Adds one attribute type description in the schema's own notation:
    // "( 1.2.3 NAME ( 'a' 'b' ) SUP x EQUALITY y SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} ... )".
    void AddAttributeType(std::string_view description);
    // Adds every "attributetype" of a schema file in slapd's notation; false when it cannot be read.
    bool LoadSchemaFile(const std::string& path);

    // The ADSI type of an attribute's values. Attributes the schema does not know are taken as
    // case-ignoring strings, as directory strings are the common case.
    ADSTYPE TypeOf(std::string_view attribute) const;
    // All names of the attribute type (its aliases), the given one first.
    std::vector<std::string> NamesOf(std::string_view attribute) const;

private:
    struct Definition
    {
        std::string syntax;
        std::string superior;
        std::string equality;
        std::vector<std::string> names;
    };
    // Names compare without regard to ASCII case. Transparent, so that a name is looked up
    // without a copy of it.
    struct HashIgnoringCase
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const;
    };
    struct EqualIgnoringCase
    {
        using is_transparent = void;
        bool operator()(std::string_view first, std::string_view second) const;
    };

    const Definition* FindDefinition(std::string_view attribute) const;

    std::unordered_map<std::string, Definition, HashIgnoringCase, EqualIgnoringCase> m_types;
};
