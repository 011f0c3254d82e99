#pragma once
// The regular-expression dialect that every pattern of the system is written in, compiled into a
// small program and run by a backtracking matcher. Braces capture and parentheses only group;
// "\b" is a blank or a tab and "\n" a line break (CR, LF or CR LF); "!" is a negative look-ahead;
// "^" and "$" are anchors only at the very ends of the pattern; like every other element, a
// final "$" belongs to the last alternative. Case folding, when asked for, folds the ASCII
// letters only. A pattern nested more deeply than any real one (groups, look-aheads, repeated
// repetitions) does not compile, so that no pattern can exhaust the stack.
//
// The matcher never takes exponential time on patterns without back references: when plain
// backtracking exceeds a budget it switches to a mode that remembers every state it has already
// tried (instruction, position, and for each enclosing starred element that can match nothing,
// whether its current iteration has consumed anything), which bounds the work by the pattern's
// size times the text's length and finds the same match as plain backtracking.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Compile status codes (0 is success).
enum ERegExpStatus : int
{
    REGEXP_OK = 0,
    REGEXP_E_UNMATCHED_BRACKET = 1,
    REGEXP_E_UNMATCHED_PAREN = 2,
    REGEXP_E_UNMATCHED_BRACE = 3,
    REGEXP_E_EMPTY_CLASS = 4,
    REGEXP_E_BAD_RANGE = 5,
    REGEXP_E_BAD_BACKREFERENCE = 6,
    REGEXP_E_NOTHING_TO_REPEAT = 7,
    REGEXP_E_TRAILING_BACKSLASH = 8,
    REGEXP_E_NOT_COMPILED = 9,
    REGEXP_E_TOO_DEEP = 10, // nested beyond what compiling and matching may take of the stack
};

// The result of one successful search: positions in the searched text.
struct CRegExpMatch
{
    static constexpr std::ptrdiff_t npos = -1;

    std::size_t start = 0;
    std::size_t end = 0;
    // Start and end of each match group, npos when the group took no part in the match.
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> groups;
};

enum class ERegExpOp : unsigned char
{
    Char,      // one character equal to `value`
    Any,       // any one character
    Class,     // one character of the class `x`
    Split,     // try `x` first, then `y`
    Jump,      // continue at `x`
    Save,      // store the position in register `x` (group starts and ends)
    LoopMark,  // store the position in loop register `x` (start of one iteration)
    LoopCheck, // fail when the iteration that began at loop register `x` consumed nothing
    BackRef,   // the text that group `x` matched
    NotAhead,  // negative look-ahead: body at the next instruction, continue at `x` when it fails
    End,       // the end of the text
    Match,     // success
};

struct CRegExpInstruction
{
    ERegExpOp op;
    char16_t value;
    int x;
    int y;
};

// A bracket list: a bit set for the first 256 characters and ranges for the rest.
struct CRegExpCharClass
{
    unsigned long long low[4] = {0, 0, 0, 0};
    std::vector<std::pair<char16_t, char16_t>> high;
    bool negated = false;

    void AddRange(unsigned first, unsigned last);
    bool Contains(unsigned ch) const
    {
        bool in;
        if (ch < 256)
            in = (low[ch >> 6] >> (ch & 63)) & 1u;
        else
        {
            in = false;
            for (const auto& range : high)
                if (ch >= range.first && ch <= range.second)
                {
                    in = true;
                    break;
                }
        }
        return in != negated;
    }
};

template <class CharT> class CRegExpT
{
public:
    using StringView = std::basic_string_view<CharT>;

    CRegExpT() = default;

    // Compiles the pattern; returns 0 on success, else an ERegExpStatus code. A failed compile
    // leaves no program, and every later search finds nothing.
    int Compile(StringView pattern, bool caseSensitive);
    int GetStatus() const { return m_status; }
    std::size_t GetGroupCount() const { return m_groupCount; }

    // Searches the text for the leftmost match starting at or after `from`. The end of the text
    // is tried as a start only when the search starts there; with "^" only `from` is tried.
    bool Search(StringView text, std::size_t from, CRegExpMatch& match) const;

private:
    class Compiler;
    class Matcher;

    std::vector<CRegExpInstruction> m_program;
    std::vector<CRegExpCharClass> m_classes;
    std::size_t m_groupCount = 0;
    std::size_t m_loopCount = 0;
    // Per guarded loop, the instructions whose outcome depends on whether the current iteration
    // has consumed anything yet: after its mark, up to and including its check.
    std::vector<std::pair<int, int>> m_loopRanges;
    bool m_anchoredStart = false;
    bool m_hasBackReference = false;
    bool m_caseSensitive = true;
    // A character every match must begin with (already folded), to skip ahead quickly.
    bool m_hasFirstChar = false;
    char16_t m_firstChar = 0;
    int m_status = REGEXP_E_NOT_COMPILED;
};

using CRegExpA = CRegExpT<char>;
using CRegExpW = CRegExpT<char16_t>;
