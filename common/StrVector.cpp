/*
 * Carries out CStrVector's split, join, case-insensitive lookup and archive form, and instantiates
 * the class for N of 0 and 1 only. Read and Write share one layout: a 32-bit count, then each
 * string in turn.
 */
#include "common/StrVector.h"

#include "common/VYRMemoryArchive.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"

template <int N> void CStrVector<N>::Split(const std::string& text, const std::string& separators)
{
    this->clear();
    std::size_t position = 0;
    while (true)
    {
        // Each pass skips the run of separators from position and stops once only separators
        // remain; for " a, ,b" with separator "," the tokens " a", " " and "b" trim to "a", ""
        // (dropped) and "b".
        const std::size_t start = text.find_first_not_of(separators, position);
        if (start == std::string::npos)
            return;
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = text.size();
        std::string token = TrimWhiteSpace(text.substr(start, end - start));
        if (!token.empty())
            this->push_back(std::move(token));
        position = end;
    }
}

template <int N> std::string CStrVector<N>::Join(const std::string& separator) const
{
    std::string result;
    for (std::size_t i = 0; i < this->size(); ++i)
    {
        if (i > 0)
            result += separator;
        result += (*this)[i];
    }
    return result;
}

template <int N> bool CStrVector<N>::Contains(const std::string& text) const
{
    for (const std::string& element : *this)
        if (_mbsicmp(element.c_str(), text.c_str()) == 0)
            return true;
    return false;
}

template <int N> void CStrVector<N>::Write(CVYRMemoryArchive& archive) const
{
    archive.WriteDword(static_cast<DWORD>(this->size()));
    for (const std::string& element : *this)
        archive.WriteString(element);
}

template <int N> void CStrVector<N>::Read(CVYRMemoryArchive& archive)
{
    LONG count = 0;
    archive.ReadValue(count);
    // The count is checked before clearing, so a damaged count leaves the vector as it was; a zero
    // or negative count clears it and reads nothing.
    if (count > 0 && !archive.CanHold(static_cast<ULONGLONG>(count), CVYRMemoryArchive::kMinStringBytes))
        return;
    this->clear();
    for (LONG i = 0; i < count; ++i)
    {
        std::string element;
        archive.ReadString(element);
        this->push_back(std::move(element));
    }
}

// These two definitions back the extern declarations in the header; any other N would not link.
template class CStrVector<0>;
template class CStrVector<1>;
