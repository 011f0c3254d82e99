#pragma once
// Splits a distinguished name into its (type, value) parts. Escapes are kept as written, so the
// values can be put back into a name unchanged.

#include <string>
#include <utility>
#include <vector>

class CDistingushedNameParser
{
public:
    using Part = std::pair<std::string, std::string>;
    using Parts = std::vector<Part>;

    CDistingushedNameParser();
    virtual ~CDistingushedNameParser();

    void Parse(std::string text);
    Parts GetParts() const;

private:
    std::vector<std::string> SplitSegments(const std::string& text) const;

    char m_separator;
    Parts m_parts;
};
