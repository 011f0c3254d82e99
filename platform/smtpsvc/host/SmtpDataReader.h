#pragma once
// The message data that a client sends after DATA, taken in blocks of octets however the network
// split them: transparency dots are removed, every line ends in CR LF, and only CR LF . CR LF ends
// the data. Runs of ordinary lines are copied whole, so a large message costs a copy per block,
// not per line, and only the line feeds that need handling are looked at one by one.

#include <cstddef>
#include <string>
#include <string_view>

class CSmtpDataReader
{
public:
    // Appends to content, which is given up (emptied) once the data would exceed maxSize.
    CSmtpDataReader(std::string& content, std::size_t maxSize);

    // Takes octets from the front of the block and says how many. Octets stay untaken after the
    // end of the data (the client's next commands), and at the end of the block where a dot
    // that starts a line needs the octets after it to be told apart from the end: the caller
    // offers them again with more.
    std::size_t Take(std::string_view block);

    // The first line feed from `from` on that the octets cannot simply pass: one after no CR, one
    // before a dot, or one at either end of the octets, where its neighbour is not in sight. The
    // line feeds of ordinary CR LF lines are skipped many octets at a time. npos if there is none.
    static std::size_t FindLineFeedToHandle(std::string_view octets, std::size_t from);

    bool Ended() const { return m_ended; }
    bool TooLarge() const { return m_tooLarge; }
    bool OutOfMemory() const { return m_outOfMemory; }

private:
    enum class Dot
    {
        Undecided, // the block ends too early to tell
        Ends,      // CR LF . CR LF: the end of the data
        Stays,     // a lone dot line that does not end the data is data itself
        Removed,   // the transparency dot (RFC 5321 4.5.2)
    };
    Dot ClassifyDot(std::string_view block, std::size_t position) const;
    void Append(std::string_view octets);
    bool Keeping() const { return !m_tooLarge && !m_outOfMemory; }

    std::string& m_content;
    std::size_t m_maxSize;
    bool m_lineStart = true;
    // A dot line after a bare LF is data: a next hop must not find an end in it either (SMTP
    // smuggling).
    bool m_lastLineEndedInCrLf = true;
    // The block before ended inside a line with a CR, which a LF at the start of this one ends.
    bool m_pendingCr = false;
    bool m_ended = false;
    bool m_tooLarge = false;
    bool m_outOfMemory = false;
};
