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
    // costs more than the line's octets, 32 octets compared at a time do not.
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    const char* data = octets.data();
    while (position + 32 <= octets.size())
    {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position + 16));
        const __m128i lowFound = _mm_cmpeq_epi8(low, lineFeeds);
        const __m128i highFound = _mm_cmpeq_epi8(high, lineFeeds);
        if (_mm_movemask_epi8(_mm_or_si128(lowFound, highFound)) != 0)
        {
            auto found = static_cast<std::uint32_t>(_mm_movemask_epi8(lowFound)) |
                         static_cast<std::uint32_t>(_mm_movemask_epi8(highFound)) << 16;
            for (; found != 0; found &= found - 1)
            {
                const std::size_t lineFeed = position + static_cast<std::size_t>(__builtin_ctz(found));
                if (NeedsHandling(octets, lineFeed))
                    return lineFeed;
            }
        }
        position += 32;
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
