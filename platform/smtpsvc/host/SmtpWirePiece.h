#pragma once
// A piece of a message as it goes on the wire, held as ranges rather than copied: runs of the
// content's own octets, and the few octets that the wire form adds between them (a doubled dot,
// the CR of a bare LF, the end of the data), which are constants. A large message then goes from
// its buffer to the socket with no copy of its own.

#include <sys/uio.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CSmtpWirePiece
{
public:
    // Fewer ranges than the system takes in one write (IOV_MAX is 1024 on Linux), so that a
    // piece always goes out in one call while the socket takes it.
    static constexpr std::size_t kMaxRanges = 1000;

    // The text must outlive the piece: a range of the content or a constant.
    void Add(std::string_view text)
    {
        if (text.empty())
            return;
        m_size += text.size();
        if (!m_ranges.empty())
        {
            iovec& last = m_ranges.back();
            if (static_cast<const char*>(last.iov_base) + last.iov_len == text.data())
            {
                last.iov_len += text.size(); // a run goes on where the last one ended
                return;
            }
        }
        m_ranges.push_back({const_cast<char*>(text.data()), text.size()});
    }
    void Clear()
    {
        m_ranges.clear();
        m_size = 0;
    }
    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    // True when the piece can take one more line: a doubled dot, the CR of a bare LF and the runs
    // around them, and the end of the data after it.
    bool HasRoomForLine() const { return m_ranges.size() + 8 <= kMaxRanges; }
    char Back() const
    {
        const iovec& last = m_ranges.back();
        return static_cast<const char*>(last.iov_base)[last.iov_len - 1];
    }
    std::vector<iovec>& Ranges() { return m_ranges; }
    // The piece's octets in one string.
    std::string Joined() const
    {
        std::string joined;
        joined.reserve(m_size);
        for (const iovec& range : m_ranges)
            joined.append(static_cast<const char*>(range.iov_base), range.iov_len);
        return joined;
    }

private:
    std::vector<iovec> m_ranges;
    std::size_t m_size = 0;
};
