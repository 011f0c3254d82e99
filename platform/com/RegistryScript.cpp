/*
 * Runs registry scripts: hive blocks of keys that may carry NoRemove, ForceRemove or Delete flags.
 * Keys hold default and "val" values typed s, e, m, d or b, and %NAME% placeholders taken from
 * CRegistryScriptReplacements. ScriptParser reads the whole script into ScriptRoot and ScriptKey
 * trees before anything is written. A syntax error or an unknown replacement therefore changes no
 * key. RunScript then groups the roots by hive file and applies each group in one
 * CRegistryStore::Modify call, registering or unregistering key by key. Replacements live in a
 * short list searched by name, ignoring ASCII case.
 */
#include "platform/com/RegistryScript.h"

#include "platform/win32/AsciiText.h"

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace
{
// Every parse failure, including an unknown or unterminated replacement, is reported with this one
// code.
constexpr HRESULT kScriptError = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);

enum class KeyFlag
{
    None,
    NoRemove,
    ForceRemove,
    Delete,
};

// One key of the script: values holds the "val" entries, and subKeys its nested block.
struct ScriptKey
{
    KeyFlag flag = KeyFlag::None;
    std::string name; // UTF-8
    std::optional<CRegistryValue> defaultValue;
    std::vector<CRegistryValue> values;
    std::vector<ScriptKey> subKeys;
};

struct ScriptRoot
{
    RegistryHive hive;
    std::vector<ScriptKey> keys;
};

struct Token
{
    enum Kind
    {
        End,
        Word,
        Quoted,
        Open,
        Close,
        Equals,
    } kind = End;
    std::string text;    // UTF-8, for names and numbers
    std::u16string wide; // for string values: a path replacement may carry bytes that are no UTF-8
};

class ScriptParser
{
public:
    ScriptParser(std::string_view text, const CRegistryScriptReplacements& replacements)
        : m_text(text), m_replacements(replacements)
    {
    }

    // Reads roots of the form HIVE { keys } until Next reports the end of the text.
    bool Parse(std::vector<ScriptRoot>& roots)
    {
        for (;;)
        {
            Token token;
            if (!Next(token))
                return false;
            if (token.kind == Token::End)
                return true;
            ScriptRoot root{};
            // Hive names ignore ASCII case, and the opening brace is required.
            if (token.kind != Token::Word || !HiveOf(token.text, root.hive) || !Expect(Token::Open) ||
                !ParseKeys(root.keys))
                return false;
            roots.push_back(std::move(root));
        }
    }

private:
    static bool HiveOf(std::string_view name, RegistryHive& hive)
    {
        if (EqualsIgnoringAsciiCase(name, "HKCR") || EqualsIgnoringAsciiCase(name, "HKEY_CLASSES_ROOT"))
            hive = RegistryHive::ClassesRoot;
        else if (EqualsIgnoringAsciiCase(name, "HKLM") || EqualsIgnoringAsciiCase(name, "HKEY_LOCAL_MACHINE"))
            hive = RegistryHive::LocalMachine;
        else if (EqualsIgnoringAsciiCase(name, "HKCU") || EqualsIgnoringAsciiCase(name, "HKEY_CURRENT_USER"))
            hive = RegistryHive::CurrentUser;
        else
            return false;
        return true;
    }

    // Keys and values of a block, up to and including its closing brace.
    bool ParseKeys(std::vector<ScriptKey>& keys, ScriptKey* owner = nullptr)
    {
        for (;;)
        {
            Token token;
            if (!Next(token))
                return false;
            // The end of text yields an End token, which the next check rejects, so an unclosed
            // block fails.
            if (token.kind == Token::Close)
                return true;
            if (token.kind != Token::Word && token.kind != Token::Quoted)
                return false;
            // Only a bare word "val" starts a named value, and only inside a key's block (owner
            // set). A key named val must be written quoted.
            if (token.kind == Token::Word && EqualsIgnoringAsciiCase(token.text, "val"))
            {
                CRegistryValue value;
                if (owner == nullptr || !NextName(value.name) || !Expect(Token::Equals) || !ParseValue(value))
                    return false;
                owner->values.push_back(std::move(value));
                continue;
            }
            ScriptKey key;
            // A bare flag word is followed by the name. Otherwise the token is itself the name, so
            // a key named Delete must be quoted.
            if (token.kind == Token::Word && FlagOf(token.text, key.flag))
            {
                if (!NextName(key.name))
                    return false;
            }
            else
                key.name = token.text;
            // A name is one level: an empty name or one holding a backslash is rejected.
            if (key.name.empty() || key.name.find('\\') != std::string::npos)
                return false;
            if (!ParseKeyRest(key))
                return false;
            keys.push_back(std::move(key));
        }
    }

    static bool FlagOf(std::string_view word, KeyFlag& flag)
    {
        if (EqualsIgnoringAsciiCase(word, "NoRemove"))
            flag = KeyFlag::NoRemove;
        else if (EqualsIgnoringAsciiCase(word, "ForceRemove"))
            flag = KeyFlag::ForceRemove;
        else if (EqualsIgnoringAsciiCase(word, "Delete"))
            flag = KeyFlag::Delete;
        else
            return false;
        return true;
    }

    // After a key's name: an optional "= value" and an optional block.
    bool ParseKeyRest(ScriptKey& key)
    {
        // One token is read ahead. When it is neither '=' nor '{', m_at is rewound so the caller
        // reads it again as the next key or closing brace. Next changes only m_at, so this rewind
        // is complete.
        const std::size_t mark = m_at;
        Token token;
        if (!Next(token))
            return false;
        if (token.kind == Token::Equals)
        {
            CRegistryValue value;
            if (!ParseValue(value))
                return false;
            key.defaultValue = std::move(value);
            const std::size_t afterValue = m_at;
            if (!Next(token))
                return false;
            if (token.kind != Token::Open)
            {
                // A value with no block: the token after it belongs to the enclosing block.
                m_at = afterValue;
                return true;
            }
        }
        if (token.kind == Token::Open)
            return ParseKeys(key.subKeys, &key);
        m_at = mark;
        return true;
    }

    bool ParseValue(CRegistryValue& value)
    {
        Token type;
        Token data;
        // A type word followed by the data, as a bare word or a quoted text.
        if (!Next(type) || type.kind != Token::Word || !Next(data) ||
            (data.kind != Token::Word && data.kind != Token::Quoted))
            return false;
        if (EqualsIgnoringAsciiCase(type.text, "s") || EqualsIgnoringAsciiCase(type.text, "e"))
        {
            // String types take the UTF-16 text, so path bytes that are not UTF-8 reach the
            // registry unchanged.
            value.type = EqualsIgnoringAsciiCase(type.text, "s") ? REG_SZ : REG_EXPAND_SZ;
            value.text = data.wide;
            return true;
        }
        if (EqualsIgnoringAsciiCase(type.text, "m"))
        {
            value.type = REG_MULTI_SZ;
            // A multi-string from a script holds exactly one string.
            value.strings = {data.wide};
            return true;
        }
        if (EqualsIgnoringAsciiCase(type.text, "d"))
            return ParseNumber(data.text, value);
        if (EqualsIgnoringAsciiCase(type.text, "b"))
            return ParseBytes(data.text, value);
        return false;
    }

    static bool ParseNumber(const std::string& text, CRegistryValue& value)
    {
        // Hex needs "0x" plus at least one digit; a bare "0x" falls to the decimal path and fails
        // on 'x'.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const std::string digits = hex ? text.substr(2) : text;
        // At most ten digits keeps the accumulation within unsigned long long; e.g. 4294967296
        // passes this check but fails the range check below.
        if (digits.empty() || digits.size() > 10)
            return false;
        unsigned long long number = 0;
        for (char c : digits)
        {
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : hex && std::isxdigit(static_cast<unsigned char>(c))
                                  ? std::tolower(c) - 'a' + 10
                                  : -1;
            if (digit < 0)
                return false;
            number = number * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        }
        if (number > 0xFFFFFFFFull)
            return false;
        value.type = REG_DWORD;
        value.number = static_cast<DWORD>(number);
        return true;
    }

    static bool ParseBytes(const std::string& text, CRegistryValue& value)
    {
        // Two hex digits per byte, e.g. "0A1f" gives 0x0A, 0x1F; empty data gives an empty binary
        // value.
        if (text.size() % 2 != 0)
            return false;
        value.type = REG_BINARY;
        for (std::size_t i = 0; i < text.size(); i += 2)
        {
            if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
                return false;
            value.bytes.push_back(static_cast<BYTE>(std::stoi(text.substr(i, 2), nullptr, 16)));
        }
        return true;
    }

    bool NextName(std::string& name)
    {
        Token token;
        if (!Next(token) || (token.kind != Token::Word && token.kind != Token::Quoted))
            return false;
        name = token.text;
        return true;
    }

    bool Expect(Token::Kind kind)
    {
        Token token;
        return Next(token) && token.kind == kind;
    }

    // The next token, its text with the replacements done, in UTF-16 and UTF-8.
    bool Next(Token& token)
    {
        // Whitespace separates tokens. At the end of text the token stays End and the result is
        // still true.
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
        token = Token{};
        if (m_at >= m_text.size())
            return true;
        const char c = m_text[m_at];
        // A brace opens a block unless a whole braced GUID follows it.
        if (c == '{' && !StartsGuid())
        {
            ++m_at;
            token.kind = Token::Open;
            return true;
        }
        if (c == '}' || c == '=')
        {
            ++m_at;
            token.kind = c == '}' ? Token::Close : Token::Equals;
            return true;
        }
        std::string raw;
        if (c == '\'')
        {
            token.kind = Token::Quoted;
            // Inside quotes a doubled quote stands for one quote; running out of text before the
            // closing quote fails.
            for (++m_at;; ++m_at)
            {
                if (m_at >= m_text.size())
                    return false;
                if (m_text[m_at] == '\'')
                {
                    if (m_at + 1 < m_text.size() && m_text[m_at + 1] == '\'')
                    {
                        raw += '\'';
                        ++m_at;
                        continue;
                    }
                    ++m_at;
                    break;
                }
                raw += m_text[m_at];
            }
        }
        else
        {
            token.kind = Token::Word;
            // A bare GUID is read up to and including its closing brace; StartsGuid has already
            // checked its shape.
            const bool guid = c == '{';
            while (m_at < m_text.size())
            {
                const char d = m_text[m_at];
                // Other bare words stop at whitespace, braces, '=' or a quote, without consuming
                // it.
                if (guid ? (raw.size() > 0 && raw.back() == '}')
                         : (std::isspace(static_cast<unsigned char>(d)) || d == '{' || d == '}' || d == '=' ||
                            d == '\''))
                    break;
                raw += d;
                ++m_at;
            }
        }
        // Replacements apply to bare words and quoted texts alike, so key names may hold
        // placeholders too.
        if (!Replace(raw, token.wide))
            return false;
        token.text = WideToMultiByte(token.wide, CP_UTF8);
        return true;
    }

    // A brace that opens a braced GUID used as a bare name ({1BD56A72-769C-4E1E-97F0-D58FCE29B87A}),
    // not a block: only the whole shape counts, so "{Name = s 'x'}" stays a block.
    bool StartsGuid() const
    {
        constexpr std::size_t kLength = 38;
        // Needs 38 characters left, '}' at the last of them, dashes at 9, 14, 19 and 24, and hex
        // digits elsewhere.
        if (m_text.size() - m_at < kLength || m_text[m_at + kLength - 1] != '}')
            return false;
        for (std::size_t i = 1; i + 1 < kLength; ++i)
        {
            const char c = m_text[m_at + i];
            const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
            if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
                return false;
        }
        return true;
    }

    // The raw text (system code page) in UTF-16 with the replacements done. A path replacement
    // is taken as the file system's bytes, not as text of the system code page.
    bool Replace(const std::string& raw, std::u16string& out) const
    {
        // Literal runs are converted from the system code page in chunks. Each chunk is flushed
        // before a replacement, so order is kept while path values take their own conversion.
        std::string literal;
        const auto flushLiteral = [&]
        {
            out += MultiByteToWide(literal, CP_ACP);
            literal.clear();
        };
        for (std::size_t i = 0; i < raw.size(); ++i)
        {
            if (raw[i] != '%')
            {
                literal += raw[i];
                continue;
            }
            // A lone '%' fails, "%%" gives one '%', and an unknown name fails. E.g. with MODULE
            // set as a path, "%MODULE%" becomes the path converted as file-system bytes.
            const std::size_t end = raw.find('%', i + 1);
            if (end == std::string::npos)
                return false;
            if (end == i + 1)
                literal += '%';
            else
            {
                const std::string_view name = std::string_view(raw).substr(i + 1, end - i - 1);
                const std::string* value = m_replacements.Find(name);
                if (value == nullptr)
                    return false;
                flushLiteral();
                out += m_replacements.IsPath(name) ? FileSystemPathToWide(*value)
                                                   : MultiByteToWide(*value, CP_ACP);
            }
            // Continues after the closing percent sign.
            i = end;
        }
        flushLiteral();
        return true;
    }

    std::string_view m_text;
    const CRegistryScriptReplacements& m_replacements;
    std::size_t m_at = 0;
};

// Delete removes the key and stops. ForceRemove removes it and then builds it anew. Other keys are
// merged into whatever already exists.
bool RegisterKey(const ScriptKey& key, CRegistryNode& parent)
{
    if (key.flag == KeyFlag::Delete || key.flag == KeyFlag::ForceRemove)
        parent.RemoveChild(key.name);
    if (key.flag == KeyFlag::Delete)
        return true;
    CRegistryNode& node = parent.ProvideChild(key.name);
    if (key.defaultValue)
    {
        // Copied because the key is const, and the name is cleared so the value lands as the key's
        // default.
        CRegistryValue value = *key.defaultValue;
        value.name.clear();
        node.SetValue(std::move(value));
    }
    for (const CRegistryValue& value : key.values)
        node.SetValue(value);
    for (const ScriptKey& subKey : key.subKeys)
        RegisterKey(subKey, node);
    return true;
}

// Delete keys are left alone on unregister, and unflagged or ForceRemove keys are removed with
// their subtree. NoRemove keys stay, losing only their "val" values and whatever their sub-keys
// remove; their default value remains.
void UnregisterKey(const ScriptKey& key, CRegistryNode& parent)
{
    if (key.flag == KeyFlag::Delete)
        return;
    if (key.flag != KeyFlag::NoRemove)
    {
        parent.RemoveChild(key.name);
        return;
    }
    CRegistryNode* node = parent.FindChild(key.name);
    if (node == nullptr)
        return;
    for (const CRegistryValue& value : key.values)
        node->DeleteValue(value.name);
    for (const ScriptKey& subKey : key.subKeys)
        UnregisterKey(subKey, *node);
}

HRESULT RunScript(std::string_view script, const CRegistryScriptReplacements& replacements, bool doRegister)
{
    std::vector<ScriptRoot> roots;
    // The whole script is parsed before any hive is touched.
    if (!ScriptParser(script, replacements).Parse(roots))
        return kScriptError;
    // One change per hive file: HKCR lies in the machine hive.
    std::map<RegistryHive, std::vector<const ScriptRoot*>> byFile;
    // HKCR and HKLM share the machine hive file, and HKCR keys go under Software\Classes there.
    for (const ScriptRoot& root : roots)
        byFile[root.hive == RegistryHive::CurrentUser ? RegistryHive::CurrentUser
                                                      : RegistryHive::LocalMachine]
            .push_back(&root);
    // Named without a structured binding: clang 14 cannot capture one in the lambda below.
    for (const auto& entry : byFile)
    {
        const RegistryHive file = entry.first;
        const std::vector<const ScriptRoot*>& fileRoots = entry.second;
        // Each hive file is changed in one Modify call. The first failure ends the run with its
        // code, and files already changed stay changed.
        const LONG result =
            CRegistryStore::Modify(file,
                                   [&](CRegistryNode& hiveRoot, bool& changed)
                                   {
                                       for (const ScriptRoot* root : fileRoots)
                                       {
                                           CRegistryNode* base = &hiveRoot;
                                           if (root->hive == RegistryHive::ClassesRoot)
                                               base = &base->ProvideChild("Software").ProvideChild("Classes");
                                           for (const ScriptKey& key : root->keys)
                                           {
                                               if (doRegister)
                                                   RegisterKey(key, *base);
                                               else
                                                   UnregisterKey(key, *base);
                                           }
                                       }
                                       changed = true;
                                       return static_cast<LONG>(ERROR_SUCCESS);
                                   });
        if (result != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(static_cast<DWORD>(result));
    }
    return S_OK;
}
} // namespace

void CRegistryScriptReplacements::Add(std::string_view name, std::string_view value)
{
    Set(name, value, false);
}

void CRegistryScriptReplacements::AddPath(std::string_view name, std::string_view path)
{
    Set(name, path, true);
}

// A name already present, in any ASCII case, has its value and path flag overwritten rather than
// added twice.
void CRegistryScriptReplacements::Set(std::string_view name, std::string_view value, bool isPath)
{
    for (Item& item : m_items)
    {
        if (EqualsIgnoringAsciiCase(item.name, name))
        {
            item.value = value;
            item.isPath = isPath;
            return;
        }
    }
    m_items.push_back({std::string(name), std::string(value), isPath});
}

const CRegistryScriptReplacements::Item* CRegistryScriptReplacements::FindItem(std::string_view name) const
{
    for (const Item& item : m_items)
        if (EqualsIgnoringAsciiCase(item.name, name))
            return &item;
    return nullptr;
}

const std::string* CRegistryScriptReplacements::Find(std::string_view name) const
{
    const Item* item = FindItem(name);
    return item == nullptr ? nullptr : &item->value;
}

// False for a name that is not present.
bool CRegistryScriptReplacements::IsPath(std::string_view name) const
{
    const Item* item = FindItem(name);
    return item != nullptr && item->isPath;
}

HRESULT RegisterRegistryScript(std::string_view script, const CRegistryScriptReplacements& replacements)
{
    return RunScript(script, replacements, true);
}

HRESULT UnregisterRegistryScript(std::string_view script, const CRegistryScriptReplacements& replacements)
{
    return RunScript(script, replacements, false);
}
