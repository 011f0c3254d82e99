#pragma once
// How many lines of a text (an error stream, a log) hold a part.

#include <sstream>
#include <string>

inline int CountLines(const std::string& text, const std::string& part)
{
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}
