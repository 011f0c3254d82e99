#include "engine/RegExp.h"

#include <algorithm>
#include <utility>

namespace
{
// Unsigned value of a text character: bytes of the 8-bit flavour are 0..255.
inline unsigned CodeOf(char ch)
{
    return static_cast<unsigned char>(ch);
}
inline unsigned CodeOf(char16_t ch)
{
    return ch;
}

// Folds the ASCII letters A to Z only, code unit by code unit, with no locale.
inline unsigned FoldAscii(unsigned ch)
{
    return (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch;
}

enum class ENodeKind
{
    Empty,
    Char,
    Any,
    Class,
    Group,
    Concat,
    Alternation,
    Repeat,
    BackRef,
    NotAhead,
    End,
};

struct Node
{
    ENodeKind kind = ENodeKind::Empty;
    unsigned value = 0;       // Char: the (folded) character; Class: its index; BackRef: the group
    int group = -1;           // Group: its capture number, -1 for a plain group
    bool atLeastOnce = false; // Repeat: "+"
    bool atMostOnce = false;  // Repeat: "?"
    bool greedy = true;       // Repeat
    std::vector<std::size_t> children;
    std::size_t height = 1; // nodes on the longest path down from here, this one included
};

// Work done by plain backtracking in one search before the matcher switches to remembering the
// states it has tried: generous enough that the system's patterns never reach it on real mail.
constexpr std::size_t kPlainStepBase = 100000;
constexpr std::size_t kPlainStepsPerChar = 64;
// The memory for remembered states is capped; beyond it the matcher stays with plain backtracking.
constexpr std::size_t kMaxMemoBits = std::size_t(1) << 32;
// Nesting of starred elements that can match nothing, beyond which states are not remembered.
constexpr std::size_t kMaxMemoLoopDepth = 4;
// Compiling and matching recurse once or a few times per level of the syntax tree; these bounds
// keep that recursion far below any thread's stack while lying far above any real pattern.
constexpr std::size_t kMaxParseDepth = 256;
constexpr std::size_t kMaxTreeHeight = 512;
} // namespace

void CRegExpCharClass::AddRange(unsigned first, unsigned last)
{
    for (unsigned ch = first; ch <= last && ch < 256; ++ch)
        low[ch >> 6] |= 1ull << (ch & 63);
    if (last >= 256)
        high.emplace_back(static_cast<char16_t>(first < 256 ? 256 : first), static_cast<char16_t>(last));
}

// ---------------------------------------------------------------------------------------------
// The compiler: pattern text -> syntax tree -> program.

template <class CharT> class CRegExpT<CharT>::Compiler
{
public:
    Compiler(CRegExpT& owner, bool caseSensitive) : m_owner(owner), m_caseSensitive(caseSensitive) {}

    int Compile(StringView pattern)
    {
        std::size_t begin = 0;
        std::size_t end = pattern.size();
        if (end > 0 && pattern[0] == CharT('^'))
        {
            m_owner.m_anchoredStart = true;
            begin = 1;
        }
        bool anchoredEnd = false;
        if (end > begin && pattern[end - 1] == CharT('$') && !IsEscaped(pattern, end - 1))
        {
            anchoredEnd = true;
            --end;
        }

        m_text = pattern.substr(0, end);
        m_pos = begin;
        std::size_t root = ParseAlternation();
        if (m_status == REGEXP_OK && m_pos < m_text.size())
            m_status = m_text[m_pos] == CharT(')') ? REGEXP_E_UNMATCHED_PAREN : REGEXP_E_UNMATCHED_BRACE;
        if (m_status != REGEXP_OK)
            return m_status;

        // The bar binds weaker than everything else, the final "$" included: it belongs to the
        // last alternative only.
        if (anchoredEnd)
        {
            std::size_t last = root;
            if (m_nodes[root].kind == ENodeKind::Alternation)
                last = m_nodes[root].children.back();
            Attach(last, NewNode(ENodeKind::End));
            if (last != root)
                Attach(root, last, false);
            if (m_status != REGEXP_OK)
                return m_status;
        }

        m_owner.m_groupCount = m_groupClosed.size();
        FindFirstChar(root);
        Emit(root);
        Add(ERegExpOp::Match);
        return REGEXP_OK;
    }

private:
    static bool IsEscaped(StringView pattern, std::size_t index)
    {
        std::size_t backslashes = 0;
        while (index > backslashes && pattern[index - backslashes - 1] == CharT('\\'))
            ++backslashes;
        return backslashes % 2 == 1;
    }

    unsigned Fold(unsigned ch) const { return m_caseSensitive ? ch : FoldAscii(ch); }

    std::size_t NewNode(ENodeKind kind)
    {
        m_nodes.emplace_back();
        m_nodes.back().kind = kind;
        return m_nodes.size() - 1;
    }

    std::size_t Fail(int status)
    {
        if (m_status == REGEXP_OK)
            m_status = status;
        return NewNode(ENodeKind::Empty);
    }

    // Adds a finished child to a node (or, without append, only accounts for its height) and
    // refuses a tree taller than the recursion over it may go.
    void Attach(std::size_t parent, std::size_t child, bool append = true)
    {
        if (append)
            m_nodes[parent].children.push_back(child);
        m_nodes[parent].height = std::max(m_nodes[parent].height, m_nodes[child].height + 1);
        if (m_nodes[parent].height > kMaxTreeHeight)
            Fail(REGEXP_E_TOO_DEEP);
    }

    // Counts one level of the parser's own recursion for as long as it lives.
    class CDepthGuard
    {
    public:
        explicit CDepthGuard(std::size_t& depth) : m_depth(++depth) {}
        ~CDepthGuard() { --m_depth; }
        CDepthGuard(const CDepthGuard&) = delete;
        CDepthGuard& operator=(const CDepthGuard&) = delete;

    private:
        std::size_t& m_depth;
    };

    bool AtEnd() const { return m_pos >= m_text.size(); }
    CharT Peek() const { return m_text[m_pos]; }

    std::size_t ParseAlternation()
    {
        CDepthGuard guard(m_depth);
        if (m_depth > kMaxParseDepth)
            return Fail(REGEXP_E_TOO_DEEP);
        std::size_t first = ParseConcatenation();
        if (AtEnd() || Peek() != CharT('|'))
            return first;
        std::size_t alternation = NewNode(ENodeKind::Alternation);
        Attach(alternation, first);
        while (m_status == REGEXP_OK && !AtEnd() && Peek() == CharT('|'))
        {
            ++m_pos;
            std::size_t next = ParseConcatenation();
            Attach(alternation, next);
        }
        return alternation;
    }

    std::size_t ParseConcatenation()
    {
        std::size_t concat = NewNode(ENodeKind::Concat);
        while (m_status == REGEXP_OK && !AtEnd())
        {
            CharT ch = Peek();
            if (ch == CharT('|') || ch == CharT(')') || ch == CharT('}'))
                break;
            std::size_t element = ParseElement();
            Attach(concat, element);
        }
        return concat;
    }

    // An atom with its closures, or "!" before an element.
    std::size_t ParseElement()
    {
        CharT ch = Peek();
        if (ch == CharT('*') || ch == CharT('+') || ch == CharT('?'))
            return Fail(REGEXP_E_NOTHING_TO_REPEAT);
        if (ch == CharT('!'))
        {
            CDepthGuard guard(m_depth);
            if (m_depth > kMaxParseDepth)
                return Fail(REGEXP_E_TOO_DEEP);
            ++m_pos;
            // "!" needs an element to test: a bar or a closing bracket would otherwise be taken
            // as a literal character and silently change the pattern's structure.
            if (AtEnd() || Peek() == CharT('|') || Peek() == CharT(')') || Peek() == CharT('}'))
                return Fail(REGEXP_E_NOTHING_TO_REPEAT);
            std::size_t operand = ParseElement();
            std::size_t notAhead = NewNode(ENodeKind::NotAhead);
            Attach(notAhead, operand);
            return notAhead;
        }
        std::size_t element = ParseAtom();
        while (m_status == REGEXP_OK && !AtEnd())
        {
            ch = Peek();
            if (ch != CharT('*') && ch != CharT('+') && ch != CharT('?'))
                break;
            ++m_pos;
            std::size_t repeat = NewNode(ENodeKind::Repeat);
            m_nodes[repeat].atLeastOnce = ch == CharT('+');
            m_nodes[repeat].atMostOnce = ch == CharT('?');
            if (!AtEnd() && Peek() == CharT('?'))
            {
                m_nodes[repeat].greedy = false;
                ++m_pos;
            }
            Attach(repeat, element);
            element = repeat;
        }
        return element;
    }

    std::size_t ParseAtom()
    {
        CharT ch = Peek();
        ++m_pos;
        switch (ch)
        {
        case CharT('.'):
            return NewNode(ENodeKind::Any);
        case CharT('['):
            return ParseClass();
        case CharT('('):
            return ParseGroup(-1, CharT(')'), REGEXP_E_UNMATCHED_PAREN);
        case CharT('{'):
        {
            int group = static_cast<int>(m_groupClosed.size());
            m_groupClosed.push_back(false);
            std::size_t node = ParseGroup(group, CharT('}'), REGEXP_E_UNMATCHED_BRACE);
            m_groupClosed[group] = true;
            return node;
        }
        case CharT('\\'):
            return ParseEscape();
        default:
            return CharNode(CodeOf(ch));
        }
    }

    std::size_t CharNode(unsigned ch)
    {
        std::size_t node = NewNode(ENodeKind::Char);
        m_nodes[node].value = Fold(ch);
        return node;
    }

    std::size_t ParseGroup(int group, CharT closing, int missingStatus)
    {
        std::size_t body = ParseAlternation();
        if (m_status != REGEXP_OK)
            return body;
        if (AtEnd() || Peek() != closing)
            return Fail(missingStatus);
        ++m_pos;
        std::size_t node = NewNode(ENodeKind::Group);
        m_nodes[node].group = group;
        Attach(node, body);
        return node;
    }

    std::size_t ParseEscape()
    {
        if (AtEnd())
            return Fail(REGEXP_E_TRAILING_BACKSLASH);
        unsigned ch = CodeOf(Peek());
        ++m_pos;
        if (ch >= '0' && ch <= '9')
        {
            std::size_t group = ch - '0';
            if (group >= m_groupClosed.size() || !m_groupClosed[group])
                return Fail(REGEXP_E_BAD_BACKREFERENCE);
            m_owner.m_hasBackReference = true;
            std::size_t node = NewNode(ENodeKind::BackRef);
            m_nodes[node].value = static_cast<unsigned>(group);
            return node;
        }
        const char* expansion = Abbreviation(ch);
        if (expansion == nullptr)
            return CharNode(ch);
        return ParseAbbreviation(expansion);
    }

    // The abbreviations stand for groups of their own, written in the dialect itself.
    static const char* Abbreviation(unsigned letter)
    {
        switch (letter)
        {
        case 'a':
            return "([a-zA-Z0-9])";
        case 'b':
            return "([ \t])";
        case 'c':
            return "([a-zA-Z])";
        case 'd':
            return "([0-9])";
        case 'h':
            return "([0-9a-fA-F])";
        case 'n':
            return "(\r|\r?\n)"; // the lone CR is tried first
        case 'q':
            return "(\"[^\"]*\"|'[^']*')";
        case 'w':
            return "([a-zA-Z]+)";
        case 'z':
            return "([0-9]+)";
        default:
            return nullptr;
        }
    }

    std::size_t ParseAbbreviation(const char* expansion)
    {
        std::basic_string<CharT> text;
        for (const char* p = expansion; *p != '\0'; ++p)
            text.push_back(static_cast<CharT>(static_cast<unsigned char>(*p)));
        StringView savedText = m_text;
        std::size_t savedPos = m_pos;
        m_text = text;
        m_pos = 0;
        std::size_t node = ParseAtom();
        m_text = savedText;
        m_pos = savedPos;
        return node;
    }

    std::size_t ParseClass()
    {
        CRegExpCharClass charClass;
        if (!AtEnd() && Peek() == CharT('^'))
        {
            charClass.negated = true;
            ++m_pos;
        }
        bool empty = true;
        while (!AtEnd() && Peek() != CharT(']'))
        {
            unsigned first = ClassChar();
            unsigned last = first;
            if (m_pos + 1 < m_text.size() && Peek() == CharT('-') && m_text[m_pos + 1] != CharT(']'))
            {
                ++m_pos;
                last = ClassChar();
                if (last < first)
                    return Fail(REGEXP_E_BAD_RANGE);
            }
            AddFoldedRange(charClass, first, last);
            empty = false;
        }
        if (AtEnd())
            return Fail(REGEXP_E_UNMATCHED_BRACKET);
        ++m_pos; // ']'
        if (empty)
            return Fail(REGEXP_E_EMPTY_CLASS);
        m_owner.m_classes.push_back(std::move(charClass));
        std::size_t node = NewNode(ENodeKind::Class);
        m_nodes[node].value = static_cast<unsigned>(m_owner.m_classes.size() - 1);
        return node;
    }

    // One character of a bracket list: a backslash takes the next one literally, but "\t" is a TAB.
    unsigned ClassChar()
    {
        unsigned ch = CodeOf(Peek());
        ++m_pos;
        if (ch == '\\' && !AtEnd())
        {
            ch = CodeOf(Peek());
            ++m_pos;
            if (ch == 't')
                ch = '\t';
        }
        return ch;
    }

    // Without regard to case the list is compared as if lower-cased, as the text is.
    void AddFoldedRange(CRegExpCharClass& charClass, unsigned first, unsigned last) const
    {
        unsigned foldedFirst = Fold(first);
        unsigned foldedLast = Fold(last);
        if (foldedFirst <= foldedLast)
            charClass.AddRange(foldedFirst, foldedLast);
        else
            charClass.AddRange(first, last);
    }

    // A character every match must start with, when the pattern's first element is one.
    void FindFirstChar(std::size_t root)
    {
        std::size_t node = root;
        for (;;)
        {
            const Node& current = m_nodes[node];
            if (current.kind == ENodeKind::Char)
            {
                m_owner.m_hasFirstChar = true;
                m_owner.m_firstChar = static_cast<char16_t>(current.value);
                return;
            }
            if (current.kind == ENodeKind::Group ||
                (current.kind == ENodeKind::Repeat && current.atLeastOnce))
                node = current.children[0];
            else if (current.kind == ENodeKind::Concat && !current.children.empty())
                node = current.children[0];
            else
                return;
        }
    }

    bool CanBeEmpty(std::size_t index) const
    {
        const Node& node = m_nodes[index];
        switch (node.kind)
        {
        case ENodeKind::Char:
        case ENodeKind::Any:
        case ENodeKind::Class:
            return false;
        case ENodeKind::Concat:
            for (std::size_t child : node.children)
                if (!CanBeEmpty(child))
                    return false;
            return true;
        case ENodeKind::Alternation:
            for (std::size_t child : node.children)
                if (CanBeEmpty(child))
                    return true;
            return false;
        case ENodeKind::Group:
            return CanBeEmpty(node.children[0]);
        case ENodeKind::Repeat:
            return !node.atLeastOnce || CanBeEmpty(node.children[0]);
        default:
            return true;
        }
    }

    int Add(ERegExpOp op, unsigned value = 0, int x = 0, int y = 0)
    {
        m_owner.m_program.push_back({op, static_cast<char16_t>(value), x, y});
        return static_cast<int>(m_owner.m_program.size() - 1);
    }
    int Here() const { return static_cast<int>(m_owner.m_program.size()); }

    void Emit(std::size_t index)
    {
        const Node& node = m_nodes[index];
        switch (node.kind)
        {
        case ENodeKind::Empty:
            break;
        case ENodeKind::Char:
            Add(ERegExpOp::Char, node.value);
            break;
        case ENodeKind::Any:
            Add(ERegExpOp::Any);
            break;
        case ENodeKind::Class:
            Add(ERegExpOp::Class, 0, static_cast<int>(node.value));
            break;
        case ENodeKind::BackRef:
            Add(ERegExpOp::BackRef, 0, static_cast<int>(node.value));
            break;
        case ENodeKind::Concat:
            for (std::size_t child : node.children)
                Emit(child);
            break;
        case ENodeKind::Group:
            if (node.group >= 0)
                Add(ERegExpOp::Save, 0, 2 * node.group);
            Emit(node.children[0]);
            if (node.group >= 0)
                Add(ERegExpOp::Save, 0, 2 * node.group + 1);
            break;
        case ENodeKind::Alternation:
            EmitAlternation(node.children);
            break;
        case ENodeKind::Repeat:
            EmitRepeat(node);
            break;
        case ENodeKind::End:
            Add(ERegExpOp::End);
            break;
        case ENodeKind::NotAhead:
        {
            int test = Add(ERegExpOp::NotAhead);
            Emit(node.children[0]);
            Add(ERegExpOp::Match);
            m_owner.m_program[test].x = Here();
            break;
        }
        }
    }

    // Each alternative but the last: a split that tries it first, and a jump past the rest. A
    // loop, not a recursion per alternative, so that a long list of alternatives costs no stack.
    void EmitAlternation(const std::vector<std::size_t>& alternatives)
    {
        std::vector<int> jumps;
        for (std::size_t index = 0; index + 1 < alternatives.size(); ++index)
        {
            int split = Add(ERegExpOp::Split);
            m_owner.m_program[split].x = Here();
            Emit(alternatives[index]);
            jumps.push_back(Add(ERegExpOp::Jump));
            m_owner.m_program[split].y = Here();
        }
        Emit(alternatives.back());
        for (int jump : jumps)
            m_owner.m_program[jump].x = Here();
    }

    void EmitSplit(int split, int preferred, int other, bool greedy)
    {
        m_owner.m_program[split].x = greedy ? preferred : other;
        m_owner.m_program[split].y = greedy ? other : preferred;
    }

    void EmitRepeat(const Node& node)
    {
        std::size_t body = node.children[0];
        if (node.atMostOnce)
        {
            int split = Add(ERegExpOp::Split);
            int bodyStart = Here();
            Emit(body);
            EmitSplit(split, bodyStart, Here(), node.greedy);
            return;
        }
        if (node.atLeastOnce)
            Emit(body); // "x+" is "x" followed by "x*"
        // An iteration of a body that can match nothing must consume something, or the loop
        // would never end.
        bool guard = CanBeEmpty(body);
        int loop = guard ? static_cast<int>(m_owner.m_loopCount++) : -1;
        int split = Add(ERegExpOp::Split);
        int bodyStart = Here();
        int mark = guard ? Add(ERegExpOp::LoopMark, 0, loop) : -1;
        Emit(body);
        if (guard)
        {
            int check = Add(ERegExpOp::LoopCheck, 0, loop);
            m_owner.m_loopRanges.resize(m_owner.m_loopCount);
            m_owner.m_loopRanges[loop] = {mark + 1, check}; // indexed like the loop's register
        }
        Add(ERegExpOp::Jump, 0, split);
        EmitSplit(split, bodyStart, Here(), node.greedy);
    }

    CRegExpT& m_owner;
    bool m_caseSensitive;
    StringView m_text;
    std::size_t m_pos = 0;
    int m_status = REGEXP_OK;
    std::size_t m_depth = 0;
    std::vector<Node> m_nodes;
    std::vector<bool> m_groupClosed;
};

template <class CharT> int CRegExpT<CharT>::Compile(StringView pattern, bool caseSensitive)
{
    m_program.clear();
    m_classes.clear();
    m_groupCount = 0;
    m_loopCount = 0;
    m_loopRanges.clear();
    m_anchoredStart = false;
    m_hasBackReference = false;
    m_hasFirstChar = false;
    m_firstChar = 0;
    m_caseSensitive = caseSensitive;
    Compiler compiler(*this, caseSensitive);
    m_status = compiler.Compile(pattern);
    if (m_status != REGEXP_OK)
    {
        m_program.clear();
        m_classes.clear();
    }
    return m_status;
}

// ---------------------------------------------------------------------------------------------
// The matcher: backtracking over the program with an explicit stack.

template <class CharT> class CRegExpT<CharT>::Matcher
{
public:
    Matcher(const CRegExpT& regExp, StringView text)
        : m_regExp(regExp), m_program(regExp.m_program), m_text(text),
          m_registers(2 * regExp.m_groupCount + regExp.m_loopCount, CRegExpMatch::npos)
    {
    }

    enum class EResult
    {
        NoMatch,
        Match,
        OverBudget,
    };

    bool Search(std::size_t from, CRegExpMatch& match)
    {
        const std::size_t size = m_text.size();
        m_searchFrom = from;
        m_stepBudget = kPlainStepBase + kPlainStepsPerChar * (size - from + 1);
        std::size_t start = from;
        for (;;)
        {
            if (!m_regExp.m_anchoredStart)
                start = NextCandidate(start);
            if (start > size || (start == size && start != from))
                return false;
            std::fill(m_registers.begin(), m_registers.end(), CRegExpMatch::npos);
            std::size_t end = 0;
            EResult result = m_regExp.m_caseSensitive ? Run<false>(0, start, end, m_useMemo, true)
                                                      : Run<true>(0, start, end, m_useMemo, true);
            if (result == EResult::OverBudget)
            {
                StartRemembering(start);
                continue; // the same start again, now with the memory of tried states
            }
            if (result == EResult::Match)
            {
                FillMatch(start, end, match);
                return true;
            }
            if (m_regExp.m_anchoredStart)
                return false;
            ++start;
        }
    }

private:
    static unsigned Folded(unsigned ch) { return FoldAscii(ch); }

    // The next position, at or after `start`, where the pattern's first character stands.
    std::size_t NextCandidate(std::size_t start) const
    {
        if (!m_regExp.m_hasFirstChar)
            return start;
        const unsigned first = m_regExp.m_firstChar;
        const std::size_t size = m_text.size();
        if (start >= size)
            return size + 1;
        if (m_regExp.m_caseSensitive || first < 'a' || first > 'z')
        {
            const CharT* found =
                std::char_traits<CharT>::find(m_text.data() + start, size - start, static_cast<CharT>(first));
            return found ? static_cast<std::size_t>(found - m_text.data()) : size + 1;
        }
        for (std::size_t pos = start; pos < size; ++pos)
            if (Folded(CodeOf(m_text[pos])) == first)
                return pos;
        return size + 1;
    }

    void StartRemembering(std::size_t start)
    {
        const std::size_t columns = m_text.size() - start + 1;
        const std::size_t depth = LoopDepth();
        if (m_regExp.m_hasBackReference || depth > kMaxMemoLoopDepth ||
            m_program.size() > (kMaxMemoBits >> depth) / columns)
        {
            m_stepBudget = static_cast<std::size_t>(-1); // stays plain: back references need it
            return;
        }
        m_useMemo = true;
        m_memoBase = start;
        m_memoColumns = columns;
        m_memoDepth = depth;
        m_visited.assign((m_program.size() * columns) << depth, false);
    }

    // The deepest nesting of guarded loops at any instruction.
    std::size_t LoopDepth() const
    {
        std::size_t deepest = 0;
        for (int pc = 0; pc < static_cast<int>(m_program.size()); ++pc)
            deepest = std::max(deepest, EnclosingLoopFlags(pc, 0, true));
        return deepest;
    }

    // For the loops enclosing pc, one bit each: set when that loop's iteration began at pos and
    // has consumed nothing yet. With countOnly, the number of enclosing loops instead.
    std::size_t EnclosingLoopFlags(int pc, std::size_t pos, bool countOnly = false) const
    {
        std::size_t flags = 0;
        std::size_t bit = 0;
        for (std::size_t loop = 0; loop < m_regExp.m_loopRanges.size(); ++loop)
        {
            const auto& range = m_regExp.m_loopRanges[loop];
            if (pc < range.first || pc > range.second)
                continue;
            if (!countOnly &&
                m_registers[2 * m_regExp.m_groupCount + loop] == static_cast<std::ptrdiff_t>(pos))
                flags |= std::size_t(1) << bit;
            ++bit;
        }
        return countOnly ? bit : flags;
    }

    bool FirstVisit(int pc, std::size_t pos)
    {
        std::size_t index = (static_cast<std::size_t>(pc) * m_memoColumns + (pos - m_memoBase))
                            << m_memoDepth;
        if (m_memoDepth != 0)
            index |= EnclosingLoopFlags(pc, pos);
        if (m_visited[index])
            return false;
        m_visited[index] = true;
        if (m_journaling)
            m_journal.push_back(index);
        return true;
    }

    void FillMatch(std::size_t start, std::size_t end, CRegExpMatch& match) const
    {
        match.start = start;
        match.end = end;
        match.groups.assign(m_regExp.m_groupCount, {CRegExpMatch::npos, CRegExpMatch::npos});
        for (std::size_t group = 0; group < m_regExp.m_groupCount; ++group)
        {
            std::ptrdiff_t groupStart = m_registers[2 * group];
            std::ptrdiff_t groupEnd = m_registers[2 * group + 1];
            if (groupStart >= 0 && groupEnd >= groupStart)
                match.groups[group] = {groupStart, groupEnd};
        }
    }

    struct Frame
    {
        int pc;            // where to resume; -1 for a register to restore
        std::size_t value; // the position to resume at, or the register's index
        std::ptrdiff_t saved;
    };

    void SetRegister(std::size_t index, std::ptrdiff_t value)
    {
        m_stack.push_back({-1, index, m_registers[index]});
        m_registers[index] = value;
    }

    template <bool kFold> bool SameText(std::size_t groupStart, std::size_t groupEnd, std::size_t pos) const
    {
        std::size_t length = groupEnd - groupStart;
        if (length > m_text.size() - pos)
            return false;
        for (std::size_t i = 0; i < length; ++i)
        {
            unsigned a = CodeOf(m_text[groupStart + i]);
            unsigned b = CodeOf(m_text[pos + i]);
            if (kFold ? Folded(a) != Folded(b) : a != b)
                return false;
        }
        return true;
    }

    // Runs the program from `pc` at `pos` until it matches or every alternative failed. Frames
    // above the stack's size at entry belong to this run and are gone when it returns.
    template <bool kFold> EResult Run(int pc, std::size_t pos, std::size_t& end, bool useMemo, bool mayGiveUp)
    {
        const std::size_t base = m_stack.size();
        const std::size_t size = m_text.size();
        const CharT* text = m_text.data();
        for (;;)
        {
            bool ok = true;
            if (useMemo && !FirstVisit(pc, pos))
                ok = false;
            else if (!useMemo && ++m_steps > m_stepBudget && mayGiveUp)
            {
                m_stack.resize(base);
                return EResult::OverBudget;
            }
            else
            {
                const CRegExpInstruction& in = m_program[pc];
                switch (in.op)
                {
                case ERegExpOp::Char:
                    if (pos < size && (kFold ? Folded(CodeOf(text[pos])) : CodeOf(text[pos])) == in.value)
                    {
                        ++pos;
                        ++pc;
                    }
                    else
                        ok = false;
                    break;
                case ERegExpOp::Any:
                    ok = pos < size;
                    ++pos;
                    ++pc;
                    break;
                case ERegExpOp::Class:
                    ok = pos < size && m_regExp.m_classes[in.x].Contains(kFold ? Folded(CodeOf(text[pos]))
                                                                               : CodeOf(text[pos]));
                    ++pos;
                    ++pc;
                    break;
                case ERegExpOp::Split:
                    m_stack.push_back({in.y, pos, 0});
                    pc = in.x;
                    break;
                case ERegExpOp::Jump:
                    pc = in.x;
                    break;
                case ERegExpOp::Save:
                    SetRegister(static_cast<std::size_t>(in.x), static_cast<std::ptrdiff_t>(pos));
                    ++pc;
                    break;
                case ERegExpOp::LoopMark:
                    SetRegister(2 * m_regExp.m_groupCount + in.x, static_cast<std::ptrdiff_t>(pos));
                    ++pc;
                    break;
                case ERegExpOp::LoopCheck:
                    ok = m_registers[2 * m_regExp.m_groupCount + in.x] != static_cast<std::ptrdiff_t>(pos);
                    ++pc;
                    break;
                case ERegExpOp::BackRef:
                {
                    std::ptrdiff_t groupStart = m_registers[2 * in.x];
                    std::ptrdiff_t groupEnd = m_registers[2 * in.x + 1];
                    if (groupStart >= 0 && groupEnd >= groupStart)
                    {
                        ok = SameText<kFold>(groupStart, groupEnd, pos);
                        if (ok)
                            pos += groupEnd - groupStart;
                    }
                    ++pc;
                    break;
                }
                case ERegExpOp::NotAhead:
                    ok = !LookAheadMatches<kFold>(pc + 1, pos);
                    pc = in.x;
                    break;
                case ERegExpOp::End:
                    ok = pos == size;
                    ++pc;
                    break;
                case ERegExpOp::Match:
                    end = pos;
                    m_stack.resize(base);
                    return EResult::Match;
                }
            }
            if (ok)
                continue;
            if (!Backtrack(base, pc, pos))
                return EResult::NoMatch;
        }
    }

    // The body of a look-ahead is a search of its own, anchored at pos, with a memory of tried
    // states apart from the run around it. A state of a body that failed fails from every
    // position, so that memory is kept from one look-ahead to the next; the states tried by a
    // body that matched are forgotten again, since some of them led to its match. This keeps a
    // body such as "!((a*)*b)" from taking exponential time.
    template <bool kFold> bool LookAheadMatches(int pc, std::size_t pos)
    {
        const std::vector<std::ptrdiff_t> savedRegisters = m_registers;
        const std::size_t outerSteps = m_steps;
        const std::size_t outerBudget = m_stepBudget;
        // Nested look-aheads share the memory of the outermost one.
        const bool outerJournaling = std::exchange(m_journaling, true);
        if (!outerJournaling)
            SwapMemory(m_lookAheadMemory);
        const std::size_t journalStart = m_journal.size();

        std::size_t ignored = 0;
        EResult result = EResult::NoMatch;
        if (m_useMemo)
            result = Run<kFold>(pc, pos, ignored, true, false);
        else
        {
            m_steps = 0;
            m_stepBudget = kPlainStepBase + kPlainStepsPerChar * (m_text.size() - pos + 1);
            result = Run<kFold>(pc, pos, ignored, false, true);
            if (result == EResult::OverBudget)
            {
                m_registers = savedRegisters;
                if (!m_useMemo) // a nested look-ahead may have started remembering already
                    StartRemembering(m_searchFrom);
                result = Run<kFold>(pc, pos, ignored, m_useMemo, true);
            }
        }
        if (result == EResult::Match)
            for (std::size_t entry = journalStart; entry < m_journal.size(); ++entry)
                m_visited[m_journal[entry]] = false;
        m_journal.resize(journalStart);

        m_journaling = outerJournaling;
        if (!outerJournaling)
            SwapMemory(m_lookAheadMemory);
        m_registers = savedRegisters;
        m_steps = outerSteps + m_steps; // the look-ahead's work counts for the run around it
        m_stepBudget = outerBudget;
        return result == EResult::Match;
    }

    struct Memory
    {
        bool use = false;
        std::size_t base = 0;
        std::size_t columns = 0;
        std::size_t depth = 0;
        std::vector<bool> visited;
    };

    void SwapMemory(Memory& other)
    {
        std::swap(m_useMemo, other.use);
        std::swap(m_memoBase, other.base);
        std::swap(m_memoColumns, other.columns);
        std::swap(m_memoDepth, other.depth);
        m_visited.swap(other.visited);
    }

    bool Backtrack(std::size_t base, int& pc, std::size_t& pos)
    {
        while (m_stack.size() > base)
        {
            Frame frame = m_stack.back();
            m_stack.pop_back();
            if (frame.pc < 0)
            {
                m_registers[frame.value] = frame.saved;
                continue;
            }
            pc = frame.pc;
            pos = frame.value;
            return true;
        }
        return false;
    }

    const CRegExpT& m_regExp;
    const std::vector<CRegExpInstruction>& m_program;
    StringView m_text;
    std::vector<std::ptrdiff_t> m_registers;
    std::vector<Frame> m_stack;
    std::size_t m_steps = 0;
    std::size_t m_stepBudget = 0;
    bool m_useMemo = false;
    std::size_t m_memoBase = 0;
    std::size_t m_memoColumns = 0;
    std::size_t m_memoDepth = 0;
    std::vector<bool> m_visited;
    // The look-ahead bodies' memory while the run around them is going on, and the states that
    // the look-aheads under way have marked as tried.
    Memory m_lookAheadMemory;
    bool m_journaling = false;
    std::vector<std::size_t> m_journal;
    std::size_t m_searchFrom = 0;
};

template <class CharT>
bool CRegExpT<CharT>::Search(StringView text, std::size_t from, CRegExpMatch& match) const
{
    if (m_status != REGEXP_OK || from > text.size())
        return false;
    Matcher matcher(*this, text);
    return matcher.Search(from, match);
}

template class CRegExpT<char>;
template class CRegExpT<char16_t>;
