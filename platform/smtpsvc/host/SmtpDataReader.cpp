#include "platform/smtpsvc/host/SmtpDataReader.h"

#include <cstring>
#include <new>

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

std::size_t CSmtpDataReader::Take(std::string_view block)
{
    if (m_ended)
        return 0;
    // Octets from runStart on go into the message as they came, until a dot to remove or a bare
    // LF to complete breaks the run.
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
        const void* found = std::memchr(block.data() + position, '\n', block.size() - position);
        if (found == nullptr)
        {
            m_lineStart = false;
            position = block.size();
            break;
        }
        const auto lineFeed = static_cast<std::size_t>(static_cast<const char*>(found) - block.data());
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
