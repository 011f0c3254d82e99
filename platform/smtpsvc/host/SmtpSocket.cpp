/*
 * Implements the buffered line socket on a non-blocking descriptor. Every wait goes through
 * WaitFor, which polls until a deadline and, when given a stop flag, wakes every 200 ms to check
 * it. Fill moves the unread octets to the front of the buffer and reads more. ReadLine and
 * ReadBuffered take from the unread range, and Consume advances its start, so a view they hand out
 * holds only until the next Fill. Connect tries each resolved address in turn under one shared
 * deadline, and Write drives sendmsg until every range is used up.
 */
#include "platform/smtpsvc/host/SmtpSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Clock = CSmtpSocket::Clock;

// How often a wait looks at the stop flag.
constexpr std::chrono::milliseconds kStopCheckInterval{200};
// Each Fill leaves at least this much free room after the unread octets, growing the buffer to
// unread plus this size when less is left.
constexpr std::size_t kReadChunk = 65536;

struct AddressListDeleter
{
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Lines are written whole and in lock step, so the delay that waits to fill a packet only slows.
void DisableNagle(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}
} // namespace

CSmtpSocket::CSmtpSocket(int fd) : m_fd(fd)
{
    if (m_fd >= 0)
        DisableNagle(m_fd);
}

CSmtpSocket::~CSmtpSocket()
{
    Close();
}

void CSmtpSocket::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    // Dropping the buffered octets keeps a reconnected socket from handing out the previous peer's
    // input.
    m_start = m_end = 0;
    m_lastReadFull = false;
}

int CSmtpSocket::Connect(const std::string& host, const std::string& port, std::chrono::seconds limit)
{
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Any resolver failure is reported as EHOSTUNREACH, whatever getaddrinfo's own error code was.
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return EHOSTUNREACH;
    const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
    // One deadline covers all addresses: a slow first address leaves the later ones only the time
    // that remains.
    const Clock::time_point deadline = Clock::now() + limit;
    // Kept only when the list holds no address; otherwise the last address's error is returned.
    int error = ECONNREFUSED;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next)
    {
        m_fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      address->ai_protocol);
        if (m_fd < 0)
        {
            error = errno;
            continue;
        }
        // A non-blocking connect either succeeds at once or returns EINPROGRESS; after the wait
        // for writability, SO_ERROR holds the outcome.
        if (connect(m_fd, address->ai_addr, address->ai_addrlen) == 0)
            error = 0;
        else if (errno != EINPROGRESS)
            error = errno;
        else if (const WaitResult waited = WaitFor(POLLOUT, deadline, nullptr); waited != WaitResult::Ready)
            error = waited == WaitResult::TimedOut ? ETIMEDOUT : EIO;
        else
        {
            socklen_t length = sizeof error;
            if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
        if (error == 0)
        {
            DisableNagle(m_fd);
            return 0;
        }
        // Close sets m_fd back to -1, so the next address gets a fresh socket and a total failure
        // leaves none open.
        Close();
    }
    return error;
}

CSmtpSocket::WaitResult CSmtpSocket::WaitFor(short events, Clock::time_point deadline,
                                             const std::atomic<bool>* stop) const
{
    for (;;)
    {
        if (stop != nullptr && *stop)
            return WaitResult::Stopped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return WaitResult::TimedOut;
        // With a stop flag, 5 s left becomes polls of 200 ms each, up to 25 of them. The cap below
        // keeps the millisecond count within int.
        const auto slice = stop != nullptr ? std::min(left, kStopCheckInterval) : left;
        pollfd watched{m_fd, events, 0};
        const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(slice.count(), 1 << 30)));
        if (ready > 0)
            return WaitResult::Ready; // errors and hang-ups show in the read or write that follows
        // An interrupted poll loops back and recomputes the time left.
        if (ready < 0 && errno != EINTR)
            return WaitResult::Failed;
    }
}

CSmtpSocket::ReadResult CSmtpSocket::Fill(Clock::time_point deadline, const std::atomic<bool>* stop)
{
    // For example, m_start 100 and m_end 150 become 0 and 50. Any view handed out earlier now
    // points at moved octets.
    if (m_start > 0)
    {
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_end - m_start);
        m_end -= m_start;
        m_start = 0;
    }
    if (m_buffer.size() - m_end < kReadChunk)
        m_buffer.resize(m_end + kReadChunk);
    // A peer that filled the last read has likely sent more, which is read at once; otherwise it
    // is answering a line of ours, and the wait comes first.
    for (bool waitFirst = !m_lastReadFull;; waitFirst = true)
    {
        if (stop != nullptr && *stop)
            return ReadResult::Stopped;
        if (waitFirst)
            switch (WaitFor(POLLIN, deadline, stop))
            {
            case WaitResult::Ready:
                break;
            case WaitResult::TimedOut:
                return ReadResult::TimedOut;
            case WaitResult::Stopped:
                return ReadResult::Stopped;
            case WaitResult::Failed:
                m_lastError = errno;
                return ReadResult::Failed;
            }
        const std::size_t room = m_buffer.size() - m_end;
        const ssize_t received = recv(m_fd, m_buffer.data() + m_end, room, 0);
        if (received > 0)
        {
            // A recv that filled all the room hints at more data, so the next Fill tries recv
            // before polling.
            m_lastReadFull = static_cast<std::size_t>(received) == room;
            m_end += static_cast<std::size_t>(received);
            // Line here only means some octets arrived, not that a whole line is there.
            return ReadResult::Line;
        }
        if (received == 0)
            return ReadResult::Closed;
        // EAGAIN after a skipped wait, or after readiness that vanished, loops back and waits.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        {
            m_lastError = errno;
            return ReadResult::Failed;
        }
    }
}

CSmtpSocket::ReadResult CSmtpSocket::ReadLine(std::string& line, std::size_t maxLength,
                                              std::chrono::seconds limit, const std::atomic<bool>* stop)
{
    return ReadLine(line, maxLength, Clock::now() + limit, stop);
}

CSmtpSocket::ReadResult CSmtpSocket::ReadLine(std::string& line, std::size_t maxLength,
                                              Clock::time_point deadline, const std::atomic<bool>* stop)
{
    std::string_view view;
    const ReadResult result = ReadLine(view, maxLength, deadline, stop);
    if (result == ReadResult::Line)
        line.assign(view);
    return result;
}

CSmtpSocket::ReadResult CSmtpSocket::ReadLine(std::string_view& line, std::size_t maxLength,
                                              std::chrono::seconds limit, const std::atomic<bool>* stop)
{
    return ReadLine(line, maxLength, Clock::now() + limit, stop);
}

CSmtpSocket::ReadResult CSmtpSocket::ReadLine(std::string_view& line, std::size_t maxLength,
                                              Clock::time_point deadline, const std::atomic<bool>* stop)
{
    for (;;)
    {
        // An unfinished line is at most maxLength long, so searching it again costs little.
        const char* const begin = m_buffer.data() + m_start;
        if (const void* found = std::memchr(begin, '\n', m_end - m_start); found != nullptr)
        {
            const auto lineFeed = static_cast<std::size_t>(static_cast<const char*>(found) - m_buffer.data());
            std::size_t end = lineFeed;
            // A CR before the LF is stripped; a bare LF also ends a line.
            if (end > m_start && m_buffer[end - 1] == '\r')
                --end;
            // The tail of a line whose front was dropped is reported as TooLong, however short the
            // tail is.
            const bool tooLong = m_discardingLine || end - m_start > maxLength;
            if (!tooLong)
                line = std::string_view(begin, end - m_start);
            m_start = lineFeed + 1;
            m_discardingLine = false;
            return tooLong ? ReadResult::TooLong : ReadResult::Line;
        }
        // One octet more than maxLength is kept, since it may be the CR still waiting for its LF.
        // With maxLength 1000, 1001 octets without an LF stay and 1002 are dropped.
        if (m_end - m_start > maxLength + 1)
        {
            m_discardingLine = true;
            m_start = m_end; // the rest of an overlong line is not kept
        }
        const bool lineStarted = m_discardingLine || m_start < m_end;
        // Once part of a line is buffered, the stop flag is no longer passed, so only the deadline
        // ends the wait for the rest.
        const ReadResult filled = Fill(deadline, lineStarted ? nullptr : stop);
        if (filled != ReadResult::Line)
            return filled;
    }
}

CSmtpSocket::ReadResult CSmtpSocket::ReadBuffered(std::string_view& block, std::size_t atLeast,
                                                  Clock::time_point deadline)
{
    // Message data ignores the stop flag: only the deadline or the peer ends this loop.
    while (m_end - m_start < atLeast)
        if (const ReadResult filled = Fill(deadline, nullptr); filled != ReadResult::Line)
            return filled;
    block = std::string_view(m_buffer.data() + m_start, m_end - m_start);
    return ReadResult::Line;
}

bool CSmtpSocket::HasInputOrEnd() const
{
    if (HasBufferedInput())
        return true;
    pollfd watched{m_fd, POLLIN, 0};
    // A zero timeout never blocks. Readable data, a hang-up, an error or a failing poll all give a
    // non-zero result.
    return poll(&watched, 1, 0) != 0;
}

bool CSmtpSocket::Write(std::span<iovec> ranges, std::chrono::seconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    std::size_t first = 0;
    for (;;)
    {
        // An empty range left at the end would be sent as nothing, again and again.
        while (first < ranges.size() && ranges[first].iov_len == 0)
            ++first;
        if (first == ranges.size())
            break;
        msghdr message{};
        message.msg_iov = ranges.data() + first;
        message.msg_iovlen = ranges.size() - first;
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE rather than a SIGPIPE that would
        // end the process.
        const ssize_t sent = sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (sent > 0)
        {
            // Past the ranges sent whole, into the one the socket took part of.
            for (std::size_t left = static_cast<std::size_t>(sent); left > 0;)
            {
                iovec& range = ranges[first];
                const std::size_t taken = std::min(left, range.iov_len);
                range.iov_base = static_cast<char*>(range.iov_base) + taken;
                range.iov_len -= taken;
                left -= taken;
                if (range.iov_len == 0)
                    ++first;
            }
            continue;
        }
        if (sent < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        {
            m_lastError = errno;
            return false;
        }
        // The wait comes only after a send that took nothing, and it shares the one deadline set
        // for the whole write.
        if (WaitFor(POLLOUT, deadline, nullptr) != WaitResult::Ready)
            return false;
    }
    return true;
}

bool CSmtpSocket::Write(std::string_view text, std::chrono::seconds limit)
{
    // The cast is needed because iovec holds a non-const pointer; sendmsg only reads through it.
    iovec whole{const_cast<char*>(text.data()), text.size()};
    return Write(std::span<iovec>(&whole, 1), limit);
}
