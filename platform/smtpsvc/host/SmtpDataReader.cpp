#include "platform/smtpsvc/host/SmtpDataReader.h"

#include <cstdint>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
bool NeedsHandling(std::string_view octets, std::size_t lineFeed)
{
    return lineFeed == 0 || lineFeed + 1 == octets.size() || octets[lineFeed - 1] != '\r' ||
           octets[lineFeed + 1] == '.';
}
} // namespace

CSmtpDataReader::CSmtpDataReader(std::string& content, std::size_t maxSize)
    : m_content(content), m_maxSize(maxSize)
{
}

CSmtpDataReader::Dot CSmtpDataReader::ClassifyDot(std::string_view block, std::size_t position) const
{
    const std::size_t left = block.size() - position;
    if (left < 2 || (left < 3 && block[position + 1] == '\r'))
        return Dot::Undecided;
    if (block[position + 1] == '\n')
        return Dot::Stays;
    if (block[position + 1] == '\r' && block[position + 2] == '\n')
        return m_lastLineEndedInCrLf ? Dot::Ends : Dot::Stays;
    return Dot::Removed;
}

void CSmtpDataReader::Append(std::string_view octets)
{
    if (!Keeping() || octets.empty())
        return;
    if (m_content.size() + octets.size() > m_maxSize)
    {
        m_tooLarge = true;
        std::string().swap(m_content);
        return;
    }
    try
    {
        m_content.append(octets);
    }
    catch (const std::bad_alloc&)
    {
        m_outOfMemory = true;
        std::string().swap(m_content);
    }
}

std::size_t CSmtpDataReader::FindLineFeedToHandle(std::string_view octets, std::size_t from)
{
    std::size_t position = from;
#if defined(__SSE2__)
    // Lines of a large message are mostly short (base64 is 78 octets): a call to memchr per line
    // costs more than the line's octets, 64 octets compared at a time do not. The wide loop
    // keeps off both ends, so that every line feed it finds has octets on either side.
    if (position == 0 && !octets.empty() && octets[0] == '\n')
        return 0;
    position = position == 0 ? 1 : position;
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    const char* data = octets.data();
    while (position + 64 < octets.size())
    {
        const auto* wide = reinterpret_cast<const __m128i*>(data + position);
        const __m128i found0 = _mm_cmpeq_epi8(_mm_loadu_si128(wide), lineFeeds);
        const __m128i found1 = _mm_cmpeq_epi8(_mm_loadu_si128(wide + 1), lineFeeds);
        const __m128i found2 = _mm_cmpeq_epi8(_mm_loadu_si128(wide + 2), lineFeeds);
        const __m128i found3 = _mm_cmpeq_epi8(_mm_loadu_si128(wide + 3), lineFeeds);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(found0, found1), _mm_or_si128(found2, found3))) != 0)
        {
            auto found =
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(found0)) |
                                           static_cast<std::uint32_t>(_mm_movemask_epi8(found1)) << 16) |
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(found2)) |
                                           static_cast<std::uint32_t>(_mm_movemask_epi8(found3)) << 16)
                    << 32;
            for (; found != 0; found &= found - 1)
            {
                const std::size_t lineFeed = position + static_cast<std::size_t>(__builtin_ctzll(found));
                if (data[lineFeed - 1] != '\r' || data[lineFeed + 1] == '.')
                    return lineFeed;
            }
        }
        position += 64;
    }
#endif
    for (; position < octets.size(); ++position)
    {
        if (octets[position] == '\n' && NeedsHandling(octets, position))
            return position;
    }
    return std::string_view::npos;
}

std::size_t CSmtpDataReader::Take(std::string_view block)
{
    if (m_ended)
        return 0;
    // Octets from runStart on go into the message as they came, until a dot to remove or a bare
    // LF to complete breaks the run. The line feeds skipped end CR LF lines before no dot: they
    // change nothing that a later dot or block needs, since the one before a dot and the last
    // one of a block are always handled.
    std::size_t runStart = 0;
    std::size_t position = 0;
    while (position < block.size())
    {
        if (m_lineStart && block[position] == '.')
        {
            const Dot dot = ClassifyDot(block, position);
            if (dot == Dot::Undecided)
            {
                Append(block.substr(runStart, position - runStart));
                m_pendingCr = false;
                return position;
            }
            if (dot == Dot::Ends)
            {
                Append(block.substr(runStart, position - runStart));
                m_ended = true;
                return position + 3;
            }
            if (dot == Dot::Removed)
            {
                Append(block.substr(runStart, position - runStart));
                runStart = ++position;
            }
        }
        const std::size_t lineFeed = FindLineFeedToHandle(block, position);
        if (lineFeed == std::string_view::npos)
        {
            m_lineStart = false;
            position = block.size();
            break;
        }
        const bool crLf = lineFeed > 0 ? block[lineFeed - 1] == '\r' : m_pendingCr;
        if (!crLf)
        {
            Append(block.substr(runStart, lineFeed - runStart));
            Append("\r\n");
            runStart = lineFeed + 1;
        }
        m_lastLineEndedInCrLf = crLf;
        m_lineStart = true;
        m_pendingCr = false;
        position = lineFeed + 1;
    }
    Append(block.substr(runStart, position - runStart));
    m_pendingCr = !m_lineStart && !block.empty() && block.back() == '\r';
    return position;
}
