#pragma once
// One TCP connection that speaks SMTP: lines read through a buffer and writes in whole, each
// with a time limit, for both sides of the filter.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <sys/uio.h>

class CSmtpSocket
{
public:
    using Clock = std::chrono::steady_clock;

    enum class ReadResult
    {
        Line,     // a whole line, without its CR LF (or bare LF)
        TooLong,  // the line was longer than allowed; the rest of it was read and dropped
        Closed,   // the peer closed the connection before a whole line
        TimedOut, // the peer sent nothing for the time limit
        Stopped,  // the stop flag was raised while waiting
        Failed,   // a socket error
    };

    // Takes over a connected socket (non-blocking), or none.
    explicit CSmtpSocket(int fd = -1);
    ~CSmtpSocket();
    CSmtpSocket(const CSmtpSocket&) = delete;
    CSmtpSocket& operator=(const CSmtpSocket&) = delete;

    // Connects to host:port (a name or an address) within the time limit. 0, or an errno
    // (ETIMEDOUT, or EHOSTUNREACH when the name cannot be resolved).
    int Connect(const std::string& host, const std::string& port, std::chrono::seconds limit);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Reads one line of at most maxLength octets (its line end not counted). A stop flag, when
    // given, is looked at while waiting and ends the wait only while no part of a line is read.
    ReadResult ReadLine(std::string& line, std::size_t maxLength, std::chrono::seconds limit,
                        const std::atomic<bool>* stop = nullptr);
    ReadResult ReadLine(std::string& line, std::size_t maxLength, Clock::time_point deadline,
                        const std::atomic<bool>* stop);
    // The same with the line left in the socket's buffer: the view holds until the next read.
    ReadResult ReadLine(std::string_view& line, std::size_t maxLength, std::chrono::seconds limit,
                        const std::atomic<bool>* stop = nullptr);
    ReadResult ReadLine(std::string_view& line, std::size_t maxLength, Clock::time_point deadline,
                        const std::atomic<bool>* stop);
    // The octets read and not taken yet, at least atLeast of them (read first when fewer are
    // there): message data is taken in whole blocks, whatever their lines. The view holds until
    // the next read; Consume takes octets from its front.
    ReadResult ReadBuffered(std::string_view& block, std::size_t atLeast, Clock::time_point deadline);
    void Consume(std::size_t count) { m_start += count; }
    // True when the whole text was written within the time limit.
    bool Write(std::string_view text, std::chrono::seconds limit);
    // The same for the ranges, one after another; the ranges are used up on the way.
    bool Write(std::span<iovec> ranges, std::chrono::seconds limit);
    // True when the peer has sent octets that are not read yet (pipelined commands).
    bool HasBufferedInput() const { return m_start < m_end; }
    // True when the peer has sent something or closed the connection, without waiting: on a
    // connection that stood idle, that is a farewell (421) or the end.
    bool HasInputOrEnd() const;
    // The errno of the last read or write that ended in Failed, so that a report can tell a reset
    // connection from other faults.
    int LastError() const { return m_lastError; }

private:
    enum class WaitResult
    {
        Ready,
        TimedOut,
        Stopped,
        Failed,
    };
    WaitResult WaitFor(short events, std::chrono::steady_clock::time_point deadline,
                       const std::atomic<bool>* stop) const;
    // Reads more octets into the buffer. Result Line when some arrived.
    ReadResult Fill(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop);

    int m_fd;
    // Octets m_start to m_end are read and not taken yet; the buffer keeps its size between
    // reads, so that a read neither allocates nor clears memory.
    std::string m_buffer;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    bool m_lastReadFull = false;
    // The front of an overlong line was dropped: its rest, when it comes, is no line of its own,
    // also when a read with an earlier time limit ended in between.
    bool m_discardingLine = false;
    int m_lastError = 0;
};
