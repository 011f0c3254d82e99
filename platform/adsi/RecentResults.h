#pragma once
// The results of a costly function of a text for the last few texts it was given. The searches
// of every message repeat a few names (the search base, the category, a sender's manager and
// delegates); looking one up among the last few costs far less than working it out again.
// Not shared between threads: each keeps its own (thread_local).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

template <class Result, std::size_t Size = 16> class CRecentResults
{
public:
    // The result kept for the text; null when it is not among the last kept. It stays valid until
    // the next Keep.
    const Result* Find(std::string_view text) const
    {
        for (std::size_t i = 0; i < m_used; ++i)
            if (m_entries[i].first == text)
                return &m_entries[i].second;
        return nullptr;
    }

    // Keeps the result in place of the oldest.
    const Result& Keep(std::string_view text, Result result)
    {
        std::pair<std::string, Result>& slot = m_entries[m_next];
        slot.first.assign(text);
        slot.second = std::move(result);
        m_next = (m_next + 1) % Size;
        if (m_used < Size)
            ++m_used;
        return slot.second;
    }

private:
    std::array<std::pair<std::string, Result>, Size> m_entries;
    std::size_t m_next = 0;
    std::size_t m_used = 0;
};
