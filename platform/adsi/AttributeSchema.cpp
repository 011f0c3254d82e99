/*
 * Builds a case-insensitive map from attribute names to their syntax, superior and equality rule,
 * and answers which ADSI type an attribute's values take and which aliases it has. LoadSchemaFile
 * cuts a schema file into descriptions, and AddAttributeType tokenizes each one and stores a
 * Definition under every name. TypeOf follows SUP links through FindDefinition to the first syntax
 * and maps it with TypeOfSyntax. A later description replaces an earlier one under the same name.
 */
#include "platform/adsi/AttributeSchema.h"

#include "platform/adsi/LdapText.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

namespace
{
bool IsSchemaSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits a description into words, keeping quoted texts whole (without their quotes) and the
// parentheses as words of their own. The words are views into the description: every process
// that reads the directory parses the whole schema file, so no word is copied.
std::vector<std::string_view> Tokenize(std::string_view text)
{
    std::vector<std::string_view> tokens;
    tokens.reserve(24);
    // For "( 1.2.3 NAME ( 'a' 'b' ) SUP x )" the words are (, 1.2.3, NAME, (, a, b, ), SUP, x and
    // ).
    size_t i = 0;
    while (i < text.size())
    {
        const char c = text[i];
        if (IsSchemaSpace(c))
            ++i;
        else if (c == '(' || c == ')')
        {
            tokens.push_back(text.substr(i, 1));
            ++i;
        }
        else if (c == '\'')
        {
            // A quote without its closing quote takes the rest of the text.
            const size_t end = text.find('\'', i + 1);
            const size_t stop = end == std::string_view::npos ? text.size() : end;
            tokens.push_back(text.substr(i + 1, stop - i - 1));
            i = stop + 1;
        }
        else
        {
            size_t end = i;
            while (end < text.size() && !IsSchemaSpace(text[end]) && text[end] != '(' && text[end] != ')')
                ++end;
            tokens.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

std::string_view StripLength(std::string_view syntax)
{
    // Drops a length bound: "...121.1.15{64}" gives "...121.1.15". Without a brace, find gives
    // npos and the whole syntax is kept.
    return syntax.substr(0, syntax.find('{'));
}

// The whole file in one read; nullopt when it cannot be read.
std::optional<std::string> ReadSchemaText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text;
    // The size comes from seeking to the end, and gcount then trims the string when fewer bytes
    // were read. A failed tellg gives -1, so the text stays empty.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size > 0)
    {
        text.resize(static_cast<size_t>(size));
        file.read(text.data(), size);
        text.resize(static_cast<size_t>(file.gcount()));
    }
    return text;
}

// The next line of text from offset on (without its LF), and offset moved past it.
std::string_view NextLine(std::string_view text, size_t& offset)
{
    // A last line without LF ends at the text's end and moves offset one past it, which ends the
    // caller's loop. A CR before an LF stays in the line, and Tokenize takes it as space.
    const size_t end = std::min(text.find('\n', offset), text.size());
    const std::string_view line = text.substr(offset, end - offset);
    offset = end + 1;
    return line;
}

// Views, not copies: every column of every search asks for its type.
ADSTYPE TypeOfSyntax(std::string_view syntax, std::string_view equality)
{
    constexpr std::string_view prefix = "1.3.6.1.4.1.1466.115.121.1.";
    if (!syntax.starts_with(prefix))
        return syntax == "1.2.840.113556.1.4.906" ? ADSTYPE_LARGE_INTEGER : ADSTYPE_CASE_IGNORE_STRING;
    // The suffix after the prefix picks the type: "...121.1.27" leaves "27", an integer. Suffixes
    // not listed fall to the equality rule.
    const std::string_view number = syntax.substr(prefix.size());
    if (number == "12" || number == "34")
        return ADSTYPE_DN_STRING;
    if (number == "7")
        return ADSTYPE_BOOLEAN;
    if (number == "27")
        return ADSTYPE_INTEGER;
    if (number == "24" || number == "53")
        return ADSTYPE_UTC_TIME;
    if (number == "40" || number == "5" || number == "28" || number == "8" || number == "9" || number == "10")
        return ADSTYPE_OCTET_STRING;
    if (number == "44")
        return ADSTYPE_PRINTABLE_STRING;
    if (number == "36")
        return ADSTYPE_NUMERIC_STRING;
    if (EqualsIgnoringAsciiCase(equality, "caseExactMatch") ||
        EqualsIgnoringAsciiCase(equality, "caseExactIA5Match"))
        return ADSTYPE_CASE_EXACT_STRING;
    return ADSTYPE_CASE_IGNORE_STRING;
}
} // namespace

size_t CAttributeSchema::HashIgnoringCase::operator()(std::string_view name) const
{
    // FNV-1a over the lower-case bytes.
    size_t hash = 14695981039346656037ull;
    for (char c : name)
    {
        hash ^= static_cast<unsigned char>(ToLowerAscii(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

bool CAttributeSchema::EqualIgnoringCase::operator()(std::string_view first, std::string_view second) const
{
    return EqualsIgnoringAsciiCase(first, second);
}

void CAttributeSchema::AddAttributeType(std::string_view description)
{
    const std::vector<std::string_view> tokens = Tokenize(description);
    Definition definition;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const std::string_view token = tokens[i];
        if (token == "NAME" && i + 1 < tokens.size())
        {
            // NAME is followed by either one name or a parenthesized list. For a list, i skips
            // NAME and "(" and collects names up to ")", and the loop's own ++i then steps past
            // it. A keyword given twice keeps its last value.
            if (tokens[i + 1] != "(")
                definition.names.emplace_back(tokens[++i]);
            else
                for (i += 2; i < tokens.size() && tokens[i] != ")"; ++i)
                    definition.names.emplace_back(tokens[i]);
        }
        else if (token == "SYNTAX" && i + 1 < tokens.size())
            definition.syntax = StripLength(tokens[++i]);
        else if (token == "SUP" && i + 1 < tokens.size())
            definition.superior = tokens[++i];
        else if (token == "EQUALITY" && i + 1 < tokens.size())
            definition.equality = tokens[++i];
    }
    if (definition.names.empty())
        return;
    // Every name but the last gets a copy of the definition, and the last takes it by move. The
    // fields are strings because the tokens are views into description, which the caller clears
    // right after.
    for (size_t i = 0; i + 1 < definition.names.size(); ++i)
        m_types.insert_or_assign(definition.names[i], definition);
    std::string lastName = definition.names.back();
    m_types.insert_or_assign(std::move(lastName), std::move(definition));
}

bool CAttributeSchema::LoadSchemaFile(const std::string& path)
{
    const std::optional<std::string> text = ReadSchemaText(path);
    if (!text)
        return false;
    // A definition starts at a line "attributetype" and goes on over the lines that start with
    // white space; other statements (objectclass, comments) end it.
    std::string current;
    bool inAttribute = false;
    // finish stores the gathered definition, if any, and resets. It runs before every line that is
    // not a continuation and once after the loop, so an empty line ends a definition and the
    // file's last one is kept.
    auto finish = [&]()
    {
        if (inAttribute)
            AddAttributeType(current);
        current.clear();
        inAttribute = false;
    };
    constexpr std::string_view keyword = "attributetype";
    size_t offset = 0;
    while (offset < text->size())
    {
        const std::string_view line = NextLine(*text, offset);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
        {
            if (inAttribute)
                current.append(" ").append(line);
            continue;
        }
        finish();
        // The keyword matches in any case, and the rest of the line starts the description:
        // "attributetype ( 1.2.3 NAME 'a'" leaves " ( 1.2.3 NAME 'a'".
        if (line.size() > keyword.size() && EqualsIgnoringAsciiCase(line.substr(0, keyword.size()), keyword))
        {
            inAttribute = true;
            current.assign(line.substr(keyword.size()));
        }
    }
    finish();
    return true;
}

const CAttributeSchema::Definition* CAttributeSchema::FindDefinition(std::string_view attribute) const
{
    const auto found = m_types.find(attribute);
    return found == m_types.end() ? nullptr : &found->second;
}

ADSTYPE CAttributeSchema::TypeOf(std::string_view attribute) const
{
    // distinguishedName is a DN string whatever the schema says.
    if (EqualsIgnoringAsciiCase(attribute, "distinguishedName"))
        return ADSTYPE_DN_STRING;
    const Definition* definition = FindDefinition(attribute);
    std::string_view equality;
    // Follow SUP until a syntax turns up; the depth bound protects against a looping schema.
    for (int depth = 0; definition && depth < 16; ++depth)
    {
        // The equality rule is taken from the first definition in the chain that has one, and the
        // syntax from the first that has a syntax. So an attribute with its own EQUALITY but only
        // a SUP gets the superior's syntax judged with its own rule.
        if (equality.empty())
            equality = definition->equality;
        if (!definition->syntax.empty())
            return TypeOfSyntax(definition->syntax, equality);
        definition = definition->superior.empty() ? nullptr : FindDefinition(definition->superior);
    }
    return ADSTYPE_CASE_IGNORE_STRING;
}

std::vector<std::string> CAttributeSchema::NamesOf(std::string_view attribute) const
{
    // The given spelling comes first, as passed, and names equal to it ignoring case are left out;
    // an unknown attribute yields just itself.
    std::vector<std::string> names{std::string(attribute)};
    if (const Definition* definition = FindDefinition(attribute))
        for (const std::string& name : definition->names)
            if (!EqualsIgnoringAsciiCase(name, attribute))
                names.push_back(name);
    return names;
}
