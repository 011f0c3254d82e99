#include "platform/smtpsvc/host/SmtpSession.h"

#include "platform/win32/AsciiText.h"

#include <exception>

namespace
{
// RFC 5321 4.5.3.1: a command line is at most 512 octets and a text line 1000, with CR LF.
constexpr std::size_t kMaxCommandLine = 510;
constexpr std::size_t kMaxTextLine = 998;

std::string ToUpperAscii(std::string text)
{
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// A path's address may not carry what would change the line it is passed on in.
bool IsSafeAddress(std::string_view address)
{
    for (const char ch : address)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            return false;
    return true;
}

// Splits "<path> parameters" into the address inside the angle brackets (its source route
// dropped, quoted parts kept whole) and the parameters. False when it is no path.
bool ParsePath(std::string_view text, std::string& address, std::string& parameters)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at; // a blank after the colon, as some clients send
    if (at >= text.size() || text[at] != '<')
        return false;
    bool quoted = false;
    std::size_t end = at + 1;
    for (; end < text.size(); ++end)
    {
        if (quoted && text[end] == '\\')
            ++end;
        else if (text[end] == '"')
            quoted = !quoted;
        else if (!quoted && text[end] == '>')
            break;
    }
    if (end >= text.size())
        return false;
    std::string_view path = text.substr(at + 1, end - at - 1);
    if (!path.empty() && path.front() == '@')
    {
        const std::size_t colon = path.find(':');
        if (colon == std::string_view::npos)
            return false;
        path.remove_prefix(colon + 1);
    }
    if (!IsSafeAddress(path) || (end + 1 < text.size() && text[end + 1] != ' '))
        return false;
    address = std::string(path);
    parameters = TrimWhiteSpace(text.substr(end + 1));
    return true;
}

std::vector<std::string> SplitParameters(const std::string& text)
{
    std::vector<std::string> parameters;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parameters.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parameters;
}

bool ParseSize(const std::string& digits, std::uint64_t& size)
{
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    size = std::stoull(digits);
    return true;
}
} // namespace

CSmtpSession::CSmtpSession(int fd, std::string peer, const CSmtpFilterSettings& settings,
                           CTransportWorkers& workers, const std::atomic<bool>& stop, Reporter reporter)
    : m_socket(fd), m_peer(std::move(peer)), m_settings(settings), m_workers(workers), m_stop(stop),
      m_reporter(std::move(reporter)),
      m_relay(settings.relayHost, settings.relayPort, settings.hostName, settings.timeouts)
{
}

void CSmtpSession::Report(const std::string& line) const
{
    if (m_reporter)
        m_reporter(m_peer + ": " + line);
}

CSmtpSession::Next CSmtpSession::Reply(const CSmtpReply& reply)
{
    return m_socket.Write(reply.Wire(), m_settings.timeouts.command) ? Next::Continue : Next::End;
}

CSmtpSession::Next CSmtpSession::Reply(int code, const std::string& text)
{
    return Reply(CSmtpReply::Of(code, text));
}

void CSmtpSession::Run()
{
    if (Reply(220, m_settings.hostName + " ESMTP vyr-smtpsvc") == Next::End)
        return;
    for (;;)
    {
        // A transaction under way is finished; a session between messages is ended.
        if (m_stop && !m_inTransaction && !m_socket.HasBufferedInput())
        {
            Reply(421, "4.3.2 " + m_settings.hostName + " Service shutting down, try again later");
            break;
        }
        std::string line;
        const CSmtpSocket::ReadResult read =
            m_socket.ReadLine(line, kMaxCommandLine, m_settings.timeouts.command, &m_stop);
        if (read == CSmtpSocket::ReadResult::Stopped)
            continue;
        if (read == CSmtpSocket::ReadResult::TimedOut)
        {
            Reply(421, "4.4.2 " + m_settings.hostName + " Timeout, closing connection");
            break;
        }
        if (read == CSmtpSocket::ReadResult::TooLong)
        {
            if (Reply(500, "5.5.2 Line too long") == Next::End)
                break;
            continue;
        }
        if (read != CSmtpSocket::ReadResult::Line || Dispatch(line) == Next::End)
            break;
    }
    // A transaction that the client left is dropped at the next hop too.
    if (m_inTransaction)
        m_relay.Abandon();
    m_relay.Quit();
}

CSmtpSession::Next CSmtpSession::Dispatch(const std::string& line)
{
    const std::size_t blank = line.find(' ');
    const std::string verb = ToUpperAscii(line.substr(0, blank));
    const std::string argument =
        blank == std::string::npos ? std::string() : TrimWhiteSpace(line.substr(blank + 1));
    if (verb == "EHLO" || verb == "HELO")
        return OnHello(verb == "EHLO", argument);
    if (verb == "MAIL")
        return OnMail(argument);
    if (verb == "RCPT")
        return OnRecipient(argument);
    if (verb == "DATA")
        return argument.empty() ? OnData() : Reply(501, "5.5.4 Syntax: DATA");
    if (verb == "RSET")
        return OnReset();
    if (verb == "NOOP")
        return Reply(250, "2.0.0 OK");
    if (verb == "QUIT")
    {
        Reply(221, "2.0.0 " + m_settings.hostName + " closing connection");
        return Next::End;
    }
    if (verb == "VRFY" || verb == "EXPN" || verb == "HELP" || verb == "ETRN" || verb == "TURN" ||
        verb == "BDAT" || verb == "AUTH" || verb == "STARTTLS")
        return Reply(502, "5.5.1 Command not implemented");
    return Reply(500, "5.5.2 Command unrecognized");
}

CSmtpSession::Next CSmtpSession::OnHello(bool extended, const std::string& argument)
{
    if (argument.empty() || !IsSafeAddress(argument))
        return Reply(501, std::string("5.5.4 Syntax: ") + (extended ? "EHLO" : "HELO") + " hostname");
    EndTransaction();
    m_greeted = true;
    if (!extended)
        return Reply(250, m_settings.hostName);
    return Reply(
        CSmtpReply{250,
                   {m_settings.hostName, "PIPELINING", "SIZE " + std::to_string(m_settings.maxMessageSize),
                    "8BITMIME", "ENHANCEDSTATUSCODES"}});
}

CSmtpSession::Next CSmtpSession::OnMail(const std::string& argument)
{
    if (!m_greeted)
        return Reply(503, "5.5.1 Send EHLO or HELO first");
    if (m_inTransaction)
        return Reply(503, "5.5.1 Nested MAIL command");
    std::string sender, parameterText;
    if (!StartsWithIgnoringCase(argument, "FROM:") || !ParsePath(argument.substr(5), sender, parameterText))
        return Reply(501, "5.5.4 Syntax: MAIL FROM:<address>");
    bool eightBit = false;
    std::uint64_t size = 0;
    for (const std::string& parameter : SplitParameters(parameterText))
    {
        const std::size_t equals = parameter.find('=');
        const std::string keyword = ToUpperAscii(parameter.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : parameter.substr(equals + 1);
        if (keyword == "SIZE" && ParseSize(value, size))
            continue;
        if (keyword == "BODY" &&
            (EqualsIgnoringAsciiCase(value, "7BIT") || EqualsIgnoringAsciiCase(value, "8BITMIME")))
        {
            eightBit = EqualsIgnoringAsciiCase(value, "8BITMIME");
            continue;
        }
        if (keyword == "SIZE" || keyword == "BODY")
            return Reply(501, "5.5.4 Bad value of " + keyword);
        return Reply(555, "5.5.4 Unsupported parameter " + keyword);
    }
    if (size > m_settings.maxMessageSize)
        return Reply(552, "5.3.4 Message size exceeds fixed maximum message size");
    const CSmtpReply relayed = m_relay.Mail(sender, eightBit);
    if (relayed.IsPositive())
    {
        m_inTransaction = true;
        m_eightBit = eightBit;
        m_declaredSize = size;
        m_envelope = {sender, {}};
    }
    else if (relayed.code / 100 == 4)
        Report("MAIL refused for now: " + relayed.Text());
    return Reply(relayed);
}

CSmtpSession::Next CSmtpSession::OnRecipient(const std::string& argument)
{
    if (!m_inTransaction)
        return Reply(503, "5.5.1 Send MAIL first");
    std::string recipient, parameters;
    if (!StartsWithIgnoringCase(argument, "TO:") || !ParsePath(argument.substr(3), recipient, parameters) ||
        recipient.empty())
        return Reply(501, "5.5.4 Syntax: RCPT TO:<address>");
    if (!parameters.empty())
        return Reply(555, "5.5.4 Unsupported parameter " + ToUpperAscii(SplitParameters(parameters).front()));
    if (m_envelope.recipients.size() >= m_settings.maxRecipients)
        return Reply(452, "4.5.3 Too many recipients");
    const CSmtpReply relayed = m_relay.Recipient(recipient);
    if (relayed.IsPositive())
        m_envelope.recipients.push_back(recipient);
    return Reply(relayed);
}

CSmtpSession::Next CSmtpSession::OnReset()
{
    EndTransaction();
    return Reply(250, "2.0.0 OK");
}

void CSmtpSession::EndTransaction()
{
    if (m_inTransaction)
        m_relay.Reset();
    m_inTransaction = false;
    m_envelope = {};
    m_declaredSize = 0;
}

CSmtpSession::Next CSmtpSession::OnData()
{
    if (!m_inTransaction)
        return Reply(503, "5.5.1 Send MAIL first");
    if (m_envelope.recipients.empty())
        return Reply(554, "5.5.1 No valid recipients");
    if (Reply(354, "End data with <CR><LF>.<CR><LF>") == Next::End)
        return Next::End;
    std::string content;
    CSmtpReply refusal;
    if (ReceiveMessage(content, refusal) == Next::End)
        return Next::End;
    if (refusal.code != 0)
    {
        EndTransaction();
        return Reply(refusal);
    }
    CSmtpReply reply;
    bool passedOn = false;
    try
    {
        if (TransportMessage(content))
        {
            reply = m_relay.Data(content);
            passedOn = true;
        }
    }
    catch (const std::exception& exception)
    {
        Report(std::string("the message could not be passed on: ") + exception.what());
    }
    if (!passedOn)
    {
        // Out of memory and the like: the client keeps the message and tries again.
        m_relay.Abandon();
        reply = CSmtpReply::Of(451, "4.3.0 Local error in processing, try again later");
    }
    if (!reply.IsPositive())
        Report("the message was not taken: " + reply.Text());
    m_inTransaction = false;
    EndTransaction();
    return Reply(reply);
}

CSmtpSession::Next CSmtpSession::ReceiveMessage(std::string& content, CSmtpReply& refusal)
{
    if (m_declaredSize <= m_settings.maxMessageSize)
        content.reserve(m_declaredSize);
    bool tooLarge = false, lineTooLong = false;
    std::string_view line;
    for (;;)
    {
        const CSmtpSocket::ReadResult read =
            m_socket.ReadLine(line, kMaxTextLine, m_settings.timeouts.command);
        if (read == CSmtpSocket::ReadResult::TooLong)
        {
            lineTooLong = true;
            continue;
        }
        if (read == CSmtpSocket::ReadResult::TimedOut)
        {
            Report("the client sent nothing for too long during DATA; the message stays with it");
            Reply(421, "4.4.2 " + m_settings.hostName + " Timeout, closing connection");
            return Next::End;
        }
        if (read != CSmtpSocket::ReadResult::Line)
        {
            Report("the client left during DATA; the message stays with it");
            return Next::End;
        }
        if (line == ".")
            break;
        const std::size_t skip = !line.empty() && line[0] == '.' ? 1 : 0;
        if (tooLarge || content.size() + line.size() - skip + 2 > m_settings.maxMessageSize)
        {
            tooLarge = true;
            std::string().swap(content);
            continue;
        }
        content.append(line.substr(skip));
        content += "\r\n";
    }
    if (tooLarge)
        refusal = CSmtpReply::Of(552, "5.3.4 Message size exceeds fixed maximum message size");
    else if (lineTooLong)
        refusal = CSmtpReply::Of(500, "5.5.2 Line too long");
    return Next::Continue;
}

bool CSmtpSession::TransportMessage(std::string& content)
{
    std::vector<std::string> problems;
    const bool transported = m_workers.Transport(content, m_envelope, problems);
    for (const std::string& problem : problems)
        Report(problem);
    return transported;
}
