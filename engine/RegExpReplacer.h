#pragma once
// Search and replace of one pattern of the system's regular-expression dialect in wide text.

#include "engine/RegExp.h"
#include "platform/win32/WinTypes.h"

#include <string>

class CRegExpReplacer
{
public:
    CRegExpReplacer(const WCHAR* pattern, int caseSensitive);
    CRegExpReplacer(const CRegExpReplacer&) = delete;
    CRegExpReplacer& operator=(const CRegExpReplacer&) = delete;
    ~CRegExpReplacer() = default;

    // Compiles a new pattern; returns the status (0 on success).
    int SetPattern(const WCHAR* pattern, int caseSensitive);
    int GetStatus() const { return m_status; }

    // The text with its first match, or every match when `all` is non-zero, replaced. A null
    // text gives an empty result; a pattern that did not compile leaves the text as it is.
    std::u16string Replace(const WCHAR* text, const WCHAR* replacement, int all);

    // The text of the last successful match; `offset` receives its start relative to where
    // that search began.
    std::u16string GetMatch(int* offset = nullptr) const;

private:
    CRegExpW m_regExp;
    std::u16string m_pattern;
    std::u16string m_lastMatch;
    std::size_t m_lastMatchOffset = 0;
    // Start of the current search in the text; none until a search ran.
    std::ptrdiff_t m_searchStart = -1;
    int m_status = REGEXP_E_NOT_COMPILED;
};
