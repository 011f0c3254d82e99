#pragma once
// A vector of 8-bit strings with split, join and case-insensitive lookup.

#include <string>
#include <vector>

class CVYRMemoryArchive;

template <int N> class CStrVector : public std::vector<std::string>
{
public:
    CStrVector() = default;
    CStrVector(const CStrVector&) = default;
    CStrVector(const std::vector<std::string>& other) : std::vector<std::string>(other) {}
    CStrVector& operator=(const CStrVector&) = default;
    virtual ~CStrVector() = default;

    // Replaces the elements by the tokens of the text between runs of separator characters,
    // each trimmed of white space; empty tokens are dropped.
    void Split(const std::string& text, const std::string& separators);
    std::string Join(const std::string& separator) const;
    // Whether an element equals the text under the system code page's case-insensitive compare.
    bool Contains(const std::string& text) const;

    // The string list form of the archive: a count, then the strings.
    void Write(CVYRMemoryArchive& archive) const;
    // Replaces the elements by a stored string list. A count that the remaining bytes cannot
    // hold is damaged: the vector then stays as it was.
    void Read(CVYRMemoryArchive& archive);
};

extern template class CStrVector<0>;
extern template class CStrVector<1>;
