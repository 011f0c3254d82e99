/*
 * Turns LDAP search filter text into a tree of CLdapFilter nodes, writes the tree back as filter
 * text and evaluates it against directory entries. CParser reads the text once, left to right, by
 * recursive descent; Parse trims blanks and also accepts a single item without parentheses.
 * Matches walks And, Or and Not nodes, and at each leaf finds the entry's values under the names
 * the schema gives the attribute, then compares each value in the form its ADSTYPE calls for.
 * ExpandCategoryNames and RenameAttribute rewrite leaves throughout the tree, and ComparableValue
 * caches the assertion's compared form per type.
 */
#include "platform/adsi/LdapFilter.h"

#include "platform/win32/AsciiText.h"

#include "platform/adsi/DirectoryError.h"
#include "platform/adsi/LdapText.h"

#include <cctype>
#include <cstdlib>

namespace
{
// Bounds ParseFilter's recursion, so an overly deep filter is reported as invalid instead of using
// up the stack.
constexpr int MaxNesting = 64;

[[noreturn]] void ThrowInvalid(const std::string& why)
{
    // Every parse error reaches the caller as a CDirectoryError with E_ADS_INVALID_FILTER.
    throw CDirectoryError(E_ADS_INVALID_FILTER, "Invalid search filter: " + why);
}

bool IsStringType(ADSTYPE type)
{
    // Relies on the ADSI enumeration order, where the string types run contiguously from DN_STRING
    // to NUMERIC_STRING.
    return type >= ADSTYPE_DN_STRING && type <= ADSTYPE_NUMERIC_STRING;
}

// Folds a value the way the attribute's matching rule compares it.
std::string Normalize(const std::string& value, ADSTYPE type)
{
    if (type == ADSTYPE_DN_STRING)
        return NormalizeDn(value);
    if (type == ADSTYPE_CASE_EXACT_STRING || type == ADSTYPE_OCTET_STRING)
        return value;
    return FoldCase(value);
}

// As above for the values of one search: its assertion and the values of its candidates, which
// the searches of every message repeat.
std::string NormalizeRecent(const std::string& value, ADSTYPE type)
{
    return type == ADSTYPE_DN_STRING ? RecentNormalDn(value) : Normalize(value, type);
}

int CompareOrdered(const std::string& value, const std::string& assertion, ADSTYPE type)
{
    if (type == ADSTYPE_INTEGER || type == ADSTYPE_LARGE_INTEGER)
    {
        // Integers compare by number, so "9" sorts below "10", which text order would reverse;
        // strtoll reads leading digits, and text with none reads as 0.
        const long long left = std::strtoll(value.c_str(), nullptr, 10);
        const long long right = std::strtoll(assertion.c_str(), nullptr, 10);
        return left < right ? -1 : (left > right ? 1 : 0);
    }
    // Every other type compares its normalized forms byte by byte.
    return Normalize(value, type).compare(Normalize(assertion, type));
}
} // namespace

class CLdapFilter::CParser
{
public:
    explicit CParser(std::string_view text) : m_text(text) {}

    CLdapFilter ParseAll()
    {
        CLdapFilter filter = ParseFilter(0);
        if (m_position != m_text.size())
            ThrowInvalid("text after the end of the filter");
        return filter;
    }

    CLdapFilter ParseItemOnly()
    {
        CLdapFilter filter = ParseItem();
        if (m_position != m_text.size())
            ThrowInvalid("text after the end of the filter");
        return filter;
    }

private:
    // Gives '\0' at the end, a character none of the parser's tests accept, so callers need no
    // separate end check.
    char Peek() const { return m_position < m_text.size() ? m_text[m_position] : '\0'; }
    bool AtEnd() const { return m_position >= m_text.size(); }

    void Expect(char c)
    {
        if (AtEnd() || m_text[m_position] != c)
            ThrowInvalid(std::string("'") + c + "' expected");
        ++m_position;
    }

    CLdapFilter ParseFilter(int depth)
    {
        // Depth counts levels below the outermost parentheses; the level after 64 throws.
        if (depth > MaxNesting)
            ThrowInvalid("nested too deeply");
        Expect('(');
        CLdapFilter filter;
        const char c = Peek();
        if (c == '&' || c == '|')
        {
            ++m_position;
            filter.m_kind = c == '&' ? Kind::And : Kind::Or;
            // Reads children while the next character opens one, so "(&)" throws for an empty
            // list, while '!' takes exactly one child.
            while (Peek() == '(')
                filter.m_children.push_back(ParseFilter(depth + 1));
            if (filter.m_children.empty())
                ThrowInvalid("empty filter list");
        }
        else if (c == '!')
        {
            ++m_position;
            filter.m_kind = Kind::Not;
            filter.m_children.push_back(ParseFilter(depth + 1));
        }
        else
            filter = ParseItem();
        Expect(')');
        return filter;
    }

    CLdapFilter ParseItem()
    {
        CLdapFilter filter;
        const size_t start = m_position;
        // Accepts letters, digits, '-', '.', ';' and '_'; a blank is not accepted, so "(cn = x)"
        // fails with "'=' expected".
        while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '-' ||
                            Peek() == '.' || Peek() == ';' || Peek() == '_'))
            ++m_position;
        filter.m_attribute = std::string(m_text.substr(start, m_position - start));
        if (filter.m_attribute.empty())
            ThrowInvalid("attribute name expected");
        const char op = Peek();
        if (op == '~' || op == '>' || op == '<')
        {
            ++m_position;
            Expect('=');
            filter.m_kind = op == '~' ? Kind::Approx : (op == '>' ? Kind::GreaterOrEqual : Kind::LessOrEqual);
            // Stars are refused here, so m_pieces stays empty for these kinds.
            filter.m_value = ParseValue(false, filter.m_pieces);
            return filter;
        }
        if (op == ':')
            ThrowInvalid("extensible matches are not supported");
        Expect('=');
        std::vector<std::string> pieces;
        const std::string value = ParseValue(true, pieces);
        // Decided by the pieces: "cn=*" gives two empty pieces and Present, "cn=a*b" gives
        // ["a","b"] and Substrings, "cn=**" gives three empty pieces and Substrings, and no star
        // gives Equal.
        if (pieces.size() == 2 && pieces[0].empty() && pieces[1].empty())
            filter.m_kind = Kind::Present;
        else if (!pieces.empty())
        {
            filter.m_kind = Kind::Substrings;
            filter.m_pieces = std::move(pieces);
        }
        else
        {
            filter.m_kind = Kind::Equal;
            filter.m_value = value;
        }
        return filter;
    }

    // Reads an assertion value up to the closing parenthesis. With stars allowed, an unescaped
    // '*' splits the value into substring pieces (returned in pieces; empty when there is none).
    std::string ParseValue(bool starsAllowed, std::vector<std::string>& pieces)
    {
        std::string current;
        bool hasStar = false;
        while (!AtEnd() && Peek() != ')')
        {
            // Stops at the first unescaped ')' or the end without consuming it; ParseFilter
            // expects the ')'.
            const char c = m_text[m_position++];
            if (c == '(')
                ThrowInvalid("unescaped '(' in a value");
            if (c == '*')
            {
                if (!starsAllowed)
                    ThrowInvalid("'*' in an ordering or approximate match");
                hasStar = true;
                // Each star closes a piece, so n stars make n+1 pieces: the first is the initial,
                // the last the final, the rest in between.
                pieces.push_back(current);
                current.clear();
            }
            else if (c == '\\')
            {
                // An escape is a backslash and exactly two hexadecimal digits: "\2a" yields a
                // literal '*', while "\*" and a backslash at the end throw.
                const int high = m_position < m_text.size() ? HexDigitValue(m_text[m_position]) : -1;
                const int low = m_position + 1 < m_text.size() ? HexDigitValue(m_text[m_position + 1]) : -1;
                if (high < 0 || low < 0)
                    ThrowInvalid("bad escape in a value");
                current += static_cast<char>(high * 16 + low);
                m_position += 2;
            }
            else
                current += c;
        }
        if (hasStar)
        {
            pieces.push_back(current);
            // "**" in the middle gives an empty "any" piece that matches nothing in particular.
            return std::string();
        }
        return current;
    }

    std::string_view m_text;
    size_t m_position = 0;
};

CLdapFilter CLdapFilter::Parse(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        ThrowInvalid("empty filter");
    CParser parser(text);
    // Text that begins with '(' must be one complete filter; anything else is read as a single
    // bare item such as "cn=x".
    return text.front() == '(' ? parser.ParseAll() : parser.ParseItemOnly();
}

std::string CLdapFilter::ToString() const
{
    switch (m_kind)
    {
    case Kind::And:
    case Kind::Or:
    case Kind::Not:
    {
        std::string text = m_kind == Kind::And ? "(&" : (m_kind == Kind::Or ? "(|" : "(!");
        for (const CLdapFilter& child : m_children)
            text += child.ToString();
        return text + ")";
    }
    case Kind::Present:
        return "(" + m_attribute + "=*)";
    case Kind::Substrings:
    {
        std::string text = "(" + m_attribute + "=";
        // Stars go between the pieces and each piece is escaped, so "(cn=a*b)" is written back as
        // "(cn=a*b)".
        for (size_t i = 0; i < m_pieces.size(); ++i)
        {
            if (i > 0)
                text += '*';
            text += EscapeFilterValue(m_pieces[i]);
        }
        return text + ")";
    }
    case Kind::Equal:
        return "(" + m_attribute + "=" + EscapeFilterValue(m_value) + ")";
    case Kind::Approx:
        return "(" + m_attribute + "~=" + EscapeFilterValue(m_value) + ")";
    case Kind::GreaterOrEqual:
        return "(" + m_attribute + ">=" + EscapeFilterValue(m_value) + ")";
    case Kind::LessOrEqual:
        return "(" + m_attribute + "<=" + EscapeFilterValue(m_value) + ")";
    }
    return std::string();
}

void CLdapFilter::ExpandCategoryNames(const std::string& schemaNamingContext)
{
    for (CLdapFilter& child : m_children)
        child.ExpandCategoryNames(schemaNamingContext);
    // Children are rewritten first; then a plain category name with no '=' becomes a DN in the
    // schema container, for instance "person" becomes "CN=person," followed by
    // schemaNamingContext.
    if ((m_kind == Kind::Equal || m_kind == Kind::Approx) &&
        EqualsIgnoringAsciiCase(m_attribute, "objectCategory") && m_value.find('=') == std::string::npos &&
        !m_value.empty())
    {
        std::string name;
        for (char c : m_value)
        {
            if (c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' || c == '#')
                name += '\\';
            name += c;
        }
        m_value = "CN=" + name + "," + schemaNamingContext;
        // Marks the cached compared form as stale, because m_value has just changed.
        m_comparableType = ADSTYPE_INVALID;
    }
}

std::string CLdapFilter::ComparableForm(const std::string& value, ADSTYPE type)
{
    return Normalize(value, type);
}

const std::string& CLdapFilter::ComparableValue(ADSTYPE type) const
{
    // Recomputes when the type differs, and for ADSTYPE_INVALID on every call, so the first call
    // after ExpandCategoryNames uses the new value.
    if (m_comparableType != type || type == ADSTYPE_INVALID)
    {
        m_comparableValue = NormalizeRecent(m_value, type);
        m_comparableType = type;
    }
    return m_comparableValue;
}

void CLdapFilter::RenameAttribute(const std::string& from, const std::string& to)
{
    for (CLdapFilter& child : m_children)
        child.RenameAttribute(from, to);
    // Names compare case-insensitively, and the new name is stored exactly as given.
    if (EqualsIgnoringAsciiCase(m_attribute, from))
        m_attribute = to;
}

bool CLdapFilter::MatchesSubstrings(const std::string& foldedValue) const
{
    // A Substrings node always has at least two pieces, since a single star yields two.
    const std::string& initial = m_pieces.front();
    const std::string& final = m_pieces.back();
    // Initial and final must fit without overlapping: "ab*ba" does not match "aba", because 3 is
    // less than 2 plus 2.
    if (foldedValue.size() < initial.size() + final.size())
        return false;
    if (foldedValue.compare(0, initial.size(), initial) != 0)
        return false;
    if (foldedValue.compare(foldedValue.size() - final.size(), final.size(), final) != 0)
        return false;
    size_t position = initial.size();
    const size_t limit = foldedValue.size() - final.size();
    // Each middle piece is searched after the previous one and must end before the final; taking
    // the earliest occurrence leaves the most room for the pieces after it.
    for (size_t i = 1; i + 1 < m_pieces.size(); ++i)
    {
        const size_t found = foldedValue.find(m_pieces[i], position);
        if (found == std::string::npos || found + m_pieces[i].size() > limit)
            return false;
        position = found + m_pieces[i].size();
    }
    return true;
}

bool CLdapFilter::MatchesValue(const std::string& value, ADSTYPE type) const
{
    switch (m_kind)
    {
    case Kind::Equal:
    case Kind::Approx:
        if (type == ADSTYPE_INTEGER || type == ADSTYPE_LARGE_INTEGER)
            return CompareOrdered(value, m_value, type) == 0;
        // Equal and Approx compare the same way here: equality of normalized forms, and numeric
        // equality for integers.
        return NormalizeRecent(value, type) == ComparableValue(type);
    case Kind::GreaterOrEqual:
        return CompareOrdered(value, m_value, type) >= 0;
    case Kind::LessOrEqual:
        return CompareOrdered(value, m_value, type) <= 0;
    case Kind::Substrings:
    {
        // Substring matching is defined for strings only; distinguished names have no such rule.
        if (!IsStringType(type) || type == ADSTYPE_DN_STRING)
            return false;
        // Works on a copy so the const filter keeps its pieces; only case-exact strings keep their
        // case.
        CLdapFilter folded = *this;
        if (type != ADSTYPE_CASE_EXACT_STRING)
            for (std::string& piece : folded.m_pieces)
                piece = FoldCase(piece);
        return folded.MatchesSubstrings(Normalize(value, type));
    }
    default:
        // Present and the And, Or and Not kinds are settled in Matches and never reach this point.
        return false;
    }
}

bool CLdapFilter::Matches(const CDirectoryEntry& entry, const CAttributeSchema& schema) const
{
    switch (m_kind)
    {
    case Kind::And:
        for (const CLdapFilter& child : m_children)
            if (!child.Matches(entry, schema))
                return false;
        return true;
    case Kind::Or:
        for (const CLdapFilter& child : m_children)
            if (child.Matches(entry, schema))
                return true;
        return false;
    case Kind::Not:
        // The parser gives a Not node exactly one child.
        return !m_children.front().Matches(entry, schema);
    default:
        break;
    }
    std::vector<std::string> dnValue;
    const CDirectoryEntry::Values* values = nullptr;
    // The first of the schema's names for the attribute that the entry holds supplies the values.
    for (const std::string& name : schema.NamesOf(m_attribute))
        if ((values = entry.Find(name)) != nullptr)
            break;
    // distinguishedName is matched against the entry's own DN, which replaces any values found
    // under that name.
    if (EqualsIgnoringAsciiCase(m_attribute, "distinguishedName"))
    {
        dnValue.push_back(entry.Dn());
        values = &dnValue;
    }
    // An attribute that is missing or empty fails every leaf, including Present; a Not above the
    // leaf turns the result to true.
    if (!values || values->empty())
        return false;
    if (m_kind == Kind::Present)
        return true;
    const ADSTYPE type = schema.TypeOf(m_attribute);
    // For a multi-valued attribute, one matching value is enough.
    for (const std::string& value : *values)
        if (MatchesValue(value, type))
            return true;
    return false;
}
