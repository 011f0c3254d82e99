#include "platform/smtpsvc/host/SmtpRelayClient.h"

#include "platform/smtpsvc/host/SmtpDataReader.h"

#include "platform/win32/AsciiText.h"

#include <cerrno>
#include <cstring>

namespace
{
// Longer than RFC 5321's 512 octets: a reply is passed back, not refused for its length.
constexpr std::size_t kMaxReplyLine = 4096;
// RFC 5321's 512 octets of a command line, less its CR LF.
constexpr std::size_t kMaxCommandLine = 510;
// The message goes to the next hop in pieces of about this size (a line is never split).
constexpr std::size_t kDataPiece = 256 * 1024;

bool StartsWithDigits(const std::string& line)
{
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}
} // namespace

CSmtpRelayClient::CSmtpRelayClient(std::string host, std::string port, std::string heloName,
                                   const CSmtpTimeouts& timeouts)
    : m_host(std::move(host)), m_port(std::move(port)), m_heloName(std::move(heloName)), m_timeouts(timeouts)
{
}

CSmtpRelayClient::~CSmtpRelayClient()
{
    Quit();
}

std::string CSmtpRelayClient::ReadFault() const
{
    // A reset is how a next hop that died (a fatal error, a crash) with our command unread ends
    // the connection: the text says so, not that its reply was garbled.
    if (m_socket.LastError() == ECONNRESET)
        return "reset the connection without a reply (it may have ended on an error of its own)";
    return std::string("cannot be read from: ") + std::strerror(m_socket.LastError());
}

std::string CSmtpRelayClient::AfterWhat(const CSmtpReply& partial)
{
    constexpr std::size_t kShown = 200;
    if (partial.lines.empty())
        return {};
    return " after the reply lines \"" + partial.Text().substr(0, kShown) + "\"";
}

std::string CSmtpRelayClient::Where() const
{
    return "the next hop " + m_host + ":" + m_port;
}

CSmtpReply CSmtpRelayClient::Broken(const std::string& why)
{
    m_socket.Close();
    m_inTransaction = false;
    return CSmtpReply::Of(451, "4.4.2 " + Where() + " " + why + "; try again later");
}

CSmtpReply CSmtpRelayClient::ReadReply(CSmtpTimeouts::Seconds limit)
{
    CSmtpReply reply;
    for (;;)
    {
        std::string line;
        switch (m_socket.ReadLine(line, kMaxReplyLine, limit))
        {
        case CSmtpSocket::ReadResult::Line:
            break;
        case CSmtpSocket::ReadResult::TimedOut:
            return Broken("did not answer in time");
        case CSmtpSocket::ReadResult::Closed:
            return Broken("closed the connection" + AfterWhat(reply));
        case CSmtpSocket::ReadResult::TooLong:
            return Broken("sent a reply line longer than " + std::to_string(kMaxReplyLine) + " octets");
        default:
            return Broken(ReadFault() + AfterWhat(reply));
        }
        if (!StartsWithDigits(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
            return Broken("sent a reply that is not SMTP: " + line.substr(0, 80));
        const int code = std::stoi(line.substr(0, 3));
        if (!reply.lines.empty() && code != reply.code)
            return Broken("sent a reply with mixed codes");
        reply.code = code;
        reply.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
        if (line.size() > 3 && line[3] != ' ')
            continue;
        if (reply.code == 421)
        {
            // The next hop closes: for the filter's client, only this command failed for now.
            m_socket.Close();
            m_inTransaction = false;
            reply.code = 451;
        }
        return reply;
    }
}

CSmtpReply CSmtpRelayClient::Command(const std::string& line, CSmtpTimeouts::Seconds limit)
{
    if (!m_socket.Write(line + "\r\n", m_timeouts.reply))
        return Broken("does not take what is sent");
    return ReadReply(limit);
}

CSmtpReply CSmtpRelayClient::Open()
{
    if (const int error = m_socket.Connect(m_host, m_port, m_timeouts.reply); error != 0)
        return Broken(std::string("cannot be reached: ") + std::strerror(error));
    const CSmtpReply greeting = ReadReply(m_timeouts.reply);
    if (!m_socket.IsOpen())
        return greeting;
    if (greeting.code != 220)
        return Broken("refused the connection: " + greeting.Text());
    CSmtpReply hello = Command("EHLO " + m_heloName, m_timeouts.reply);
    if (m_socket.IsOpen() && hello.code >= 500)
        hello = Command("HELO " + m_heloName, m_timeouts.reply);
    if (!m_socket.IsOpen())
        return hello;
    if (hello.code != 250)
        return Broken("refused the greeting: " + hello.Text());
    m_extensions = CSmtpExtensions::FromHelloReply(hello);
    return hello;
}

CSmtpReply CSmtpRelayClient::Connect()
{
    // A next hop closes a connection that stood idle too long, often with a 421 first.
    if (m_socket.IsOpen() && !m_inTransaction && m_socket.HasInputOrEnd())
        m_socket.Close();
    if (m_socket.IsOpen())
        return CSmtpReply::Of(250, m_heloName);
    return Open();
}

std::vector<std::string> CSmtpRelayClient::ForwardCommands(const std::vector<std::string>& forwarded) const
{
    std::vector<std::string> commands;
    std::string command;
    for (const std::string& attribute : forwarded)
    {
        if (!m_extensions.TakesForwarded(attribute.substr(0, attribute.find('='))))
            continue;
        if (!command.empty() && command.size() + 1 + attribute.size() > kMaxCommandLine)
        {
            commands.push_back(command);
            command.clear();
        }
        command += (command.empty() ? "XFORWARD " : " ") + attribute;
    }
    if (!command.empty())
        commands.push_back(command);
    return commands;
}

CSmtpReply CSmtpRelayClient::SendMail(const std::string& sender, const MailParameters& parameters)
{
    for (const std::string& command : ForwardCommands(parameters.forwarded))
    {
        // Without the real client's attributes the next hop would take the filter for the
        // client and judge the message by it (signing, restrictions): better later than so.
        const CSmtpReply forwarded = Command(command, m_timeouts.reply);
        if (!m_socket.IsOpen())
            return forwarded;
        if (forwarded.code != 250)
            return CSmtpReply::Of(451, "4.4.0 " + Where() + " refused XFORWARD: " + forwarded.Text() +
                                           "; try again later");
    }
    std::string command = "MAIL FROM:<" + sender + ">";
    if (parameters.eightBit && m_extensions.eightBitMime)
        command += " BODY=8BITMIME";
    if (parameters.smtpUtf8)
        command += " SMTPUTF8";
    return Command(command, m_timeouts.reply);
}

CSmtpReply CSmtpRelayClient::Mail(const std::string& sender, const MailParameters& parameters)
{
    if (m_inTransaction)
        Reset();
    const bool reused = m_socket.IsOpen();
    if (const CSmtpReply opened = Connect(); !m_socket.IsOpen())
        return opened;
    if (parameters.smtpUtf8 && !m_extensions.smtpUtf8)
        return CSmtpReply::Of(451, "4.4.0 " + Where() + " does not offer SMTPUTF8 now; try again later");
    CSmtpReply reply = SendMail(sender, parameters);
    if (reused && !m_socket.IsOpen())
    {
        // The next hop closed a connection that stood idle just now: one new try.
        if (const CSmtpReply opened = Open(); !m_socket.IsOpen())
            return opened;
        reply = SendMail(sender, parameters);
    }
    m_inTransaction = m_socket.IsOpen() && reply.IsPositive();
    return reply;
}

CSmtpReply CSmtpRelayClient::Recipient(const std::string& address)
{
    return Command("RCPT TO:<" + address + ">", m_timeouts.reply);
}

std::size_t CSmtpRelayClient::EncodeLines(std::string_view content, std::size_t from, CSmtpWirePiece& wire,
                                          std::size_t limit)
{
    // Octets from runStart on go out as they are, until a dot to double or a bare LF to
    // complete breaks the run: the lines of a large message are not added one by one.
    std::size_t runStart = from;
    while (from < content.size() && wire.Size() + (from - runStart) < limit && wire.HasRoomForLine())
    {
        if (content[from] == '.')
        {
            wire.Add(content.substr(runStart, from - runStart));
            wire.Add(".");
            runStart = from;
        }
        const std::size_t lineFeed = NextLineFeed(content, from, limit - (wire.Size() + (from - runStart)));
        if (lineFeed == std::string_view::npos)
        {
            from = content.size();
            break;
        }
        if (lineFeed == 0 || content[lineFeed - 1] != '\r')
        {
            wire.Add(content.substr(runStart, lineFeed - runStart));
            wire.Add("\r");
            runStart = lineFeed;
        }
        from = lineFeed + 1;
    }
    wire.Add(content.substr(runStart, from - runStart));
    return from;
}

std::size_t CSmtpRelayClient::NextLineFeed(std::string_view content, std::size_t from, std::size_t room)
{
    // Only the room's octets are looked through, so that a piece ends near its limit and on a
    // line's end: the next piece starts a line, where a dot is doubled.
    const std::size_t windowEnd = room < content.size() - from ? from + room : content.size();
    const std::string_view window = content.substr(0, windowEnd);
    const std::size_t toHandle = CSmtpDataReader::FindLineFeedToHandle(window, from);
    if (toHandle != std::string_view::npos || windowEnd == content.size())
        return toHandle;
    const void* last = memrchr(content.data() + from, '\n', windowEnd - from);
    if (last != nullptr)
        return static_cast<std::size_t>(static_cast<const char*>(last) - content.data());
    return content.find('\n', windowEnd);
}

CSmtpReply CSmtpRelayClient::Data(std::string_view content)
{
    const CSmtpReply started = Command("DATA", m_timeouts.dataStart);
    if (started.code != 354)
        return started;
    // The wire form is made and sent a piece at a time, as ranges of the content: a large
    // message is not copied once more, and the next hop takes in the first piece while the next
    // is made.
    CSmtpWirePiece wire;
    std::size_t next = 0;
    do
    {
        wire.Clear();
        next = EncodeLines(content, next, wire, kDataPiece);
        if (next == content.size())
        {
            if (!content.empty() && content.back() != '\n')
                wire.Add("\r\n");
            wire.Add(".\r\n");
        }
        if (!m_socket.Write(wire.Ranges(), m_timeouts.dataBlock))
            return Broken("does not take the message");
    } while (next < content.size());
    const CSmtpReply reply = ReadReply(m_timeouts.dataEnd);
    m_inTransaction = false;
    return reply;
}

void CSmtpRelayClient::Reset()
{
    if (!m_socket.IsOpen())
        return;
    if (Command("RSET", m_timeouts.reply).code != 250)
        m_socket.Close();
    m_inTransaction = false;
}

void CSmtpRelayClient::Abandon()
{
    m_socket.Close();
    m_inTransaction = false;
}

void CSmtpRelayClient::Quit()
{
    if (!m_socket.IsOpen())
        return;
    Command("QUIT", m_timeouts.reply);
    m_socket.Close();
    m_inTransaction = false;
}
