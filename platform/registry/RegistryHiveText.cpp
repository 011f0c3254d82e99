/*
 * Turns an in-memory tree of CRegistryNode keys into the line-based text of a hive file and back.
 * Write emits the header, then WriteKey walks the tree depth first (subkeys in the map's
 * case-insensitive order), giving each key a "[path]" line followed by its values, and ends with
 * the trailer. Read splits the text into lines, requires the header as the very first line, and
 * lets each key line choose the current node through CKeyPathCursor; each value line after it is
 * parsed by ParseValueLine into that node. QuoteWide and TakeWide are inverses, so strings holding
 * lone surrogates read back unchanged.
 */
#include "platform/registry/RegistryHiveText.h"

#include "platform/win32/AsciiText.h"

#include "platform/registry/Registry.h"
#include "platform/win32/CodePageConverter.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace
{
constexpr std::string_view kHeader = "VYR-REGISTRY 1";
constexpr std::string_view kTrailer = "END";

bool IsControl(unsigned char c)
{
    // Only bytes below 0x20 and DEL count as control; bytes of 0x80 and up, which are parts of
    // UTF-8 sequences, pass through unescaped.
    return c < 0x20 || c == 0x7F;
}

std::string Hex2(unsigned value)
{
    char buffer[3];
    // Only the low byte is printed, which lets a caller split a UTF-16 unit: for 0xDC80,
    // Hex2(0xDC80 >> 8) gives "dc" and Hex2(0xDC80) gives "80".
    std::snprintf(buffer, sizeof buffer, "%02x", value & 0xFFu);
    return buffer;
}

std::optional<unsigned> ParseHexByte(std::string_view text)
{
    // Exactly two hex digits are required; a substring cut short at the end of the text is
    // rejected too.
    if (text.size() != 2 || HexDigitValue(text[0]) < 0 || HexDigitValue(text[1]) < 0)
        return std::nullopt;
    return static_cast<unsigned>(HexDigitValue(text[0]) * 16 + HexDigitValue(text[1]));
}

// ---- writing

std::string EscapePathName(std::string_view name)
{
    std::string result;
    for (char c : name)
    {
        // '%' is escaped as well so that ParsePath can take every '%' as the start of an escape:
        // "50%" is written "50%25".
        if (c == '%' || IsControl(static_cast<unsigned char>(c)))
            result += "%" + Hex2(static_cast<unsigned char>(c));
        else
            result += c;
    }
    return result;
}

std::string Quote(std::string_view utf8)
{
    std::string result = "\"";
    for (char c : utf8)
    {
        switch (c)
        {
        case '\\':
            result += "\\\\";
            break;
        case '"':
            result += "\\\"";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            // Any other control byte becomes \xHH, e.g. 0x01 as "\x01"; TakeQuoted reads it back
            // as one byte.
            if (IsControl(static_cast<unsigned char>(c)))
                result += "\\x" + Hex2(static_cast<unsigned char>(c));
            else
                result += c;
        }
    }
    return result + "\"";
}

bool IsSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// The length of the surrogate pair or lone surrogate at the position (1 or 2).
std::size_t SurrogateRunLength(std::u16string_view text, std::size_t at)
{
    // A pair is a high surrogate (D800 to DBFF) directly followed by a low one (DC00 to DFFF); a
    // low surrogate first, or a high one at the end, is lone and gives 1.
    const bool pair =
        text[at] <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
    return pair ? 2 : 1;
}

// UTF-16 as quoted UTF-8. A lone surrogate, which UTF-8 cannot hold (a file-system path carries
// the bytes that are no UTF-8 that way), is written as \uHHHH so that it reads back unchanged.
std::string QuoteWide(std::u16string_view text)
{
    std::string result = "\"";
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();)
    {
        // Characters that UTF-8 can hold, including whole pairs, are only skipped here; the
        // pending run from start is converted in one piece when a lone surrogate or the end is
        // reached.
        if (!IsSurrogate(text[i]) || SurrogateRunLength(text, i) == 2)
        {
            i += IsSurrogate(text[i]) ? 2 : 1;
            continue;
        }
        // The pending run is quoted alone and its surrounding quote marks are cut off so it can be
        // joined into the single quoted text.
        const std::string quoted = Quote(ConvertFromWide(text.substr(start, i - start), CP_UTF8));
        result += quoted.substr(1, quoted.size() - 2);
        result += "\\u" + Hex2(text[i] >> 8) + Hex2(text[i]);
        start = ++i;
    }
    const std::string quoted = Quote(ConvertFromWide(text.substr(start), CP_UTF8));
    return result + quoted.substr(1);
}

std::string ValueData(const CRegistryValue& value)
{
    switch (value.type)
    {
    case REG_SZ:
        return "sz:" + QuoteWide(value.text);
    case REG_EXPAND_SZ:
        return "expand:" + QuoteWide(value.text);
    case REG_DWORD:
    {
        char buffer[9];
        // Always eight digits (10 gives "0000000a"), which ParseData accepts because it takes at
        // most eight; the ninth byte holds the terminator.
        std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(value.number));
        return std::string("dword:") + buffer;
    }
    case REG_MULTI_SZ:
    {
        std::string result = "multi:";
        // Strings are joined by commas without one at the end; an empty list is written as
        // "multi:" alone and reads back as an empty list.
        for (std::size_t i = 0; i < value.strings.size(); ++i)
            result += (i == 0 ? "" : ",") + QuoteWide(value.strings[i]);
        return result;
    }
    // REG_BINARY and any type without a case of its own are written as hex bytes; ParseData reads
    // every hex: line back as REG_BINARY.
    default:
    {
        std::string result = "hex:";
        for (std::size_t i = 0; i < value.bytes.size(); ++i)
            result += (i == 0 ? "" : ",") + Hex2(value.bytes[i]);
        return result;
    }
    }
}

void WriteKey(const CRegistryNode& node, const std::string& path, std::string& out)
{
    // Every key but the root gets its line even without values, so empty keys survive; the root
    // gets "[]" only when it holds values, and ParsePath turns "" back into the root.
    if (!path.empty() || !node.Values().empty())
        out += "[" + path + "]\n";
    for (const CRegistryValue& value : node.Values())
        out += (value.name.empty() ? std::string("@") : Quote(value.name)) + "=" + ValueData(value) + "\n";
    for (const auto& [name, child] : node.Children())
        WriteKey(*child, path.empty() ? EscapePathName(name) : path + "\\" + EscapePathName(name), out);
}

// ---- reading

// A lone surrogate read from a \uHHHH escape, and where in the UTF-8 text it stands.
struct LoneSurrogate
{
    // The byte offset in the unescaped UTF-8 text at which the unit belongs.
    std::size_t at;
    char16_t unit;
};

// Reads a quoted text at the start of rest and advances rest past it. \uHHHH escapes of lone
// surrogates are allowed only where surrogates is given (in strings, not in names).
std::optional<std::string> TakeQuoted(std::string_view& rest,
                                      std::vector<LoneSurrogate>* surrogates = nullptr)
{
    if (rest.empty() || rest.front() != '"')
        return std::nullopt;
    // Most texts hold no escape at all: those are taken whole rather than byte by byte.
    std::size_t close = 1;
    // Fast path: when the closing quote comes before any backslash, the text between is copied at
    // once.
    while (close < rest.size() && rest[close] != '"' && rest[close] != '\\')
        ++close;
    if (close < rest.size() && rest[close] == '"')
    {
        std::string plain(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        return plain;
    }
    std::string result;
    std::size_t i = 1;
    for (; i < rest.size() && rest[i] != '"'; ++i)
    {
        if (rest[i] != '\\')
        {
            result += rest[i];
            continue;
        }
        // A backslash as the last byte leaves nothing to escape and fails.
        if (++i >= rest.size())
            return std::nullopt;
        switch (rest[i])
        {
        case '\\':
        case '"':
            result += rest[i];
            break;
        case 'n':
            result += '\n';
            break;
        case 'r':
            result += '\r';
            break;
        case 't':
            result += '\t';
            break;
        case 'u':
        {
            // The test i + 4 < rest.size() requires the four hex digits and at least one byte
            // after them for the closing quote.
            const auto high = i + 4 < rest.size() ? ParseHexByte(rest.substr(i + 1, 2)) : std::nullopt;
            const auto low = high ? ParseHexByte(rest.substr(i + 3, 2)) : std::nullopt;
            const auto unit = static_cast<char16_t>(high.value_or(0) << 8 | low.value_or(0));
            if (surrogates == nullptr || !low || !IsSurrogate(unit))
                return std::nullopt;
            surrogates->push_back({result.size(), unit});
            // Together with the loop's ++i this steps past the four digits.
            i += 4;
            break;
        }
        case 'x':
        {
            const auto byte = i + 2 < rest.size() ? ParseHexByte(rest.substr(i + 1, 2)) : std::nullopt;
            if (!byte)
                return std::nullopt;
            result += static_cast<char>(*byte);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    // Running out of text without a closing quote fails, and rest is left untouched on any
    // failure.
    if (i >= rest.size())
        return std::nullopt;
    rest.remove_prefix(i + 1);
    return result;
}

bool TakePrefix(std::string_view& rest, std::string_view prefix)
{
    if (rest.substr(0, prefix.size()) != prefix)
        return false;
    rest.remove_prefix(prefix.size());
    return true;
}

std::optional<std::u16string> TakeWide(std::string_view& rest)
{
    std::vector<LoneSurrogate> surrogates;
    const auto text = TakeQuoted(rest, &surrogates);
    if (!text)
        return std::nullopt;
    if (surrogates.empty())
        return ConvertToWide(*text, CP_UTF8);
    std::u16string wide;
    std::size_t start = 0;
    for (const LoneSurrogate& surrogate : surrogates)
    {
        wide += ConvertToWide(std::string_view(*text).substr(start, surrogate.at - start), CP_UTF8);
        wide += surrogate.unit;
        start = surrogate.at;
    }
    return wide + ConvertToWide(std::string_view(*text).substr(start), CP_UTF8);
}

bool ParseData(std::string_view rest, CRegistryValue& value)
{
    DWORD stringType = REG_NONE;
    if (TakePrefix(rest, "expand:"))
        stringType = REG_EXPAND_SZ;
    else if (TakePrefix(rest, "sz:") || rest.substr(0, 1) == "\"")
        stringType = REG_SZ;
    if (stringType != REG_NONE)
    {
        value.type = stringType;
        const auto text = TakeWide(rest);
        // Nothing may follow the closing quote.
        if (!text || !rest.empty())
            return false;
        value.text = *text;
        return true;
    }
    if (TakePrefix(rest, "dword:"))
    {
        value.type = REG_DWORD;
        // One to eight hex digits, so the number fits a DWORD and cannot overflow.
        if (rest.empty() || rest.size() > 8)
            return false;
        DWORD number = 0;
        for (char c : rest)
        {
            if (HexDigitValue(c) < 0)
                return false;
            number = number * 16 + static_cast<DWORD>(HexDigitValue(c));
        }
        value.number = number;
        return true;
    }
    if (TakePrefix(rest, "multi:"))
    {
        value.type = REG_MULTI_SZ;
        while (!rest.empty())
        {
            const auto text = TakeWide(rest);
            if (!text)
                return false;
            value.strings.push_back(*text);
            // After each string only a comma or the end of the line may follow.
            if (!rest.empty() && !TakePrefix(rest, ","))
                return false;
        }
        return true;
    }
    if (TakePrefix(rest, "hex:"))
    {
        value.type = REG_BINARY;
        while (!rest.empty())
        {
            // Each byte is exactly two hex digits, separated by commas.
            const auto byte = ParseHexByte(rest.substr(0, 2));
            if (!byte)
                return false;
            value.bytes.push_back(static_cast<BYTE>(*byte));
            rest.remove_prefix(2);
            if (!rest.empty() && !TakePrefix(rest, ","))
                return false;
        }
        return true;
    }
    // An unknown type prefix makes the line damaged.
    return false;
}

bool ParseValueLine(std::string_view line, CRegistryValue& value)
{
    if (TakePrefix(line, "@"))
        value.name.clear();
    else
    {
        const auto name = TakeQuoted(line);
        if (!name)
            return false;
        value.name = *name;
    }
    return TakePrefix(line, "=") && ParseData(line, value);
}

std::optional<std::vector<std::string>> ParsePath(std::string_view text)
{
    std::vector<std::string> path;
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // The plain bytes up to the next separator or escape go in at once.
        std::size_t special = i;
        // Plain bytes up to the next separator or escape are appended in one step.
        while (special < text.size() && text[special] != '\\' && text[special] != '%')
            ++special;
        name.append(text.substr(i, special - i));
        i = special;
        if (i == text.size())
            break;
        if (text[i] == '\\')
        {
            // An empty name, as in a leading or doubled "\", is refused.
            if (name.empty())
                return std::nullopt;
            path.push_back(std::move(name));
            name.clear();
        }
        else
        {
            // A '%' needs two hex digits after it: "a%25b\c" gives the names "a%b" and "c".
            const auto byte = ParseHexByte(text.substr(i + 1, 2));
            if (!byte)
                return std::nullopt;
            name += static_cast<char>(*byte);
            i += 2;
        }
    }
    // A trailing "\" leaves an empty last name and is refused; an empty text gives an empty path,
    // the root.
    if (name.empty() && !path.empty())
        return std::nullopt;
    if (!name.empty())
        path.push_back(std::move(name));
    return path;
}

// The key lines of a hive come in the order of its tree, so a key mostly shares all names but its
// last with the key before it: the nodes of the shared part are taken from there instead of being
// looked up again from the root.
class CKeyPathCursor
{
public:
    CRegistryNode& Provide(CRegistryNode& root, std::vector<std::string>&& path)
    {
        std::size_t shared = 0;
        // The shared part is compared exactly; a name that differs only in case leaves the cursor
        // and is looked up again through ProvideChild.
        while (shared < path.size() && shared < m_names.size() && path[shared] == m_names[shared])
            ++shared;
        m_names.resize(shared);
        m_nodes.resize(shared);
        // After [A\B\C], the line [A\B\D] shares two names, takes B from m_nodes and calls
        // ProvideChild once for D.
        CRegistryNode* node = shared == 0 ? &root : m_nodes.back();
        for (std::size_t i = shared; i < path.size(); ++i)
        {
            node = &node->ProvideChild(path[i]);
            m_names.push_back(std::move(path[i]));
            m_nodes.push_back(node);
        }
        // A key line that appears twice returns the same node, and its values are merged through
        // SetValue.
        return *node;
    }

private:
    std::vector<std::string> m_names;
    std::vector<CRegistryNode*> m_nodes; // each name's node; a node keeps its place in the tree
};
} // namespace

std::string CRegistryHiveText::Write(const CRegistryNode& root)
{
    std::string out(kHeader);
    out += "\n";
    WriteKey(root, "", out);
    out += kTrailer;
    out += "\n";
    return out;
}

// root is not cleared here; a non-empty root would merge with what the text holds.
bool CRegistryHiveText::Read(std::string_view text, CRegistryNode& root, std::string& error)
{
    CRegistryNode* key = nullptr;
    CKeyPathCursor cursor;
    bool headerSeen = false;
    bool trailerSeen = false;
    std::size_t lineNumber = 0;
    auto fail = [&](const char* reason)
    {
        error = "line " + std::to_string(lineNumber) + ": " + reason;
        return false;
    };
    while (!text.empty())
    {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line counts even without a final newline.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        // CRLF line ends are taken as well.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!headerSeen)
        {
            // The header must be the very first line; not even a blank line or comment may come
            // before it.
            if (line != kHeader)
                return fail("not a registry hive");
            headerSeen = true;
            continue;
        }
        // Blank and comment lines are allowed anywhere after the header, the end included, because
        // they are skipped before the test for text after the trailer.
        if (line.empty() || line.front() == ';')
            continue;
        if (trailerSeen)
            return fail("text after the end");
        if (line == kTrailer)
        {
            trailerSeen = true;
            continue;
        }
        if (line.front() == '[')
        {
            auto path = line.back() == ']' ? ParsePath(line.substr(1, line.size() - 2)) : std::nullopt;
            if (!path)
                return fail("bad key line");
            key = &cursor.Provide(root, std::move(*path));
            continue;
        }
        CRegistryValue value;
        // A value line before any key line has no key to go to and fails.
        if (key == nullptr || !ParseValueLine(line, value))
            return fail("bad value line");
        key->SetValue(std::move(value));
    }
    if (!headerSeen)
        return fail("empty file");
    // Without the trailer the file is taken as cut short.
    if (!trailerSeen)
        return fail("the file ends early");
    return true;
}
