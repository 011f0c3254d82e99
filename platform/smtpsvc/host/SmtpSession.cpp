#include "platform/smtpsvc/host/SmtpSession.h"

#include "platform/smtpsvc/host/FreedMemory.h"
#include "platform/smtpsvc/host/SevenBitConversion.h"
#include "platform/smtpsvc/host/SmtpDataReader.h"
#include "platform/win32/AsciiText.h"

#include <algorithm>
#include <exception>
#include <new>

namespace
{
// RFC 5321 4.5.3.1: a command line is at most 512 octets with CR LF. A text line is not held
// to its 1000: the sending server took the message already, and a longer line goes on as it came.
constexpr std::size_t kMaxCommandLine = 510;
// Postfix's smtpd_junk_command_limit and smtpd_hard_error_limit.
constexpr unsigned kMaxJunkCommands = 100;
constexpr unsigned kMaxErrors = 20;
// The XFORWARD attributes that the filter passes on, and the longest value of one.
constexpr const char* kForwardedAttributes[] = {"NAME", "ADDR", "PORT", "PROTO", "HELO", "IDENT", "SOURCE"};
constexpr std::size_t kMaxForwardedValue = 255;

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

// An xtext value (RFC 3461) as XFORWARD carries it: printable ASCII without blanks.
bool IsForwardedValue(std::string_view value)
{
    return !value.empty() && value.size() <= kMaxForwardedValue &&
           std::all_of(value.begin(), value.end(), [](char ch) { return ch > 0x20 && ch < 0x7F; });
}

bool HasEightBitOctets(std::string_view content)
{
    return std::any_of(content.begin(), content.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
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

CSmtpSession::Next CSmtpSession::Refuse(int code, const std::string& text)
{
    ++m_errors;
    return Reply(code, text);
}

void CSmtpSession::Run()
{
    if (Reply(220, m_settings.hostName + " ESMTP vyr-smtpsvc") == Next::End)
        return;
    while (ServeCommand() == Next::Continue)
    {
    }
    // A transaction that the client left is dropped at the next hop too.
    if (m_inTransaction)
        m_relay.Abandon();
    m_relay.Quit();
}

CSmtpSession::Clock::time_point CSmtpSession::ReadDeadline()
{
    const Clock::time_point now = Clock::now();
    if (m_stop && m_stopDeadline == Clock::time_point::max())
        m_stopDeadline = now + m_settings.timeouts.command;
    Clock::time_point deadline = std::min(now + m_settings.timeouts.command, m_stopDeadline);
    m_readEndsWithTransaction = m_inTransaction && m_transactionDeadline <= deadline;
    if (m_readEndsWithTransaction)
        deadline = m_transactionDeadline;
    return deadline;
}

CSmtpSocket::ReadResult CSmtpSession::ReadCommand(std::string& line, Clock::time_point deadline,
                                                  const std::atomic<bool>* stop)
{
    // A kept connection that stands idle after a large message gives that memory back; messages
    // that follow at once reuse it.
    if (CFreedMemory& memory = CFreedMemory::OfThisThread(); memory.IsOwed())
    {
        const Clock::time_point givingBack =
            std::min(deadline, Clock::now() + CFreedMemory::kIdleBeforeGivingBack);
        const CSmtpSocket::ReadResult read = m_socket.ReadLine(line, kMaxCommandLine, givingBack, stop);
        if (read != CSmtpSocket::ReadResult::TimedOut || givingBack == deadline)
            return read;
        memory.GiveBackOwnHeapIfOwed();
    }
    return m_socket.ReadLine(line, kMaxCommandLine, deadline, stop);
}

CSmtpSession::Next CSmtpSession::EndForTime()
{
    if (m_stop)
        Reply(421, "4.3.2 " + m_settings.hostName + " Service shutting down, try again later");
    else if (m_inTransaction && m_readEndsWithTransaction)
    {
        Report("the client's transaction took too long; the message stays with it");
        Reply(421, "4.4.2 " + m_settings.hostName + " Transaction time limit exceeded, closing connection");
    }
    else
        Reply(421, "4.4.2 " + m_settings.hostName + " Timeout, closing connection");
    return Next::End;
}

CSmtpSession::Next CSmtpSession::ServeCommand()
{
    // A transaction under way may be finished; a session between messages is ended.
    if (m_stop && !m_inTransaction && !m_socket.HasBufferedInput())
    {
        Reply(421, "4.3.2 " + m_settings.hostName + " Service shutting down, try again later");
        return Next::End;
    }
    std::string line;
    // Once the service stops, the wait is bounded by the time left alone: a stop flag that is
    // raised already would end every wait at once.
    const CSmtpSocket::ReadResult read = ReadCommand(line, ReadDeadline(), m_stop ? nullptr : &m_stop);
    Next next = Next::End;
    switch (read)
    {
    case CSmtpSocket::ReadResult::Stopped:
        return Next::Continue;
    case CSmtpSocket::ReadResult::TimedOut:
        return EndForTime();
    case CSmtpSocket::ReadResult::TooLong:
        next = Refuse(500, "5.5.2 Line too long");
        break;
    case CSmtpSocket::ReadResult::Line:
        next = Dispatch(line);
        break;
    default:
        return Next::End;
    }
    if (next == Next::Continue && m_errors >= kMaxErrors)
    {
        Report("the client made too many errors; the session is ended");
        Reply(421, "4.7.0 " + m_settings.hostName + " Error: too many errors");
        return Next::End;
    }
    return next;
}

void CSmtpSession::CountJunk()
{
    if (++m_junkCommands > kMaxJunkCommands)
        ++m_errors;
}

CSmtpSession::Next CSmtpSession::Dispatch(const std::string& line)
{
    const std::size_t blank = line.find(' ');
    const std::string verb = ToUpperAscii(line.substr(0, blank));
    const std::string argument =
        blank == std::string::npos ? std::string() : TrimWhiteSpace(line.substr(blank + 1));
    if (verb == "EHLO" || verb == "HELO")
        return OnHello(verb == "EHLO", argument);
    if (verb == "XFORWARD")
        return OnForward(argument);
    if (verb == "MAIL")
        return OnMail(argument);
    if (verb == "RCPT")
        return OnRecipient(argument);
    if (verb == "DATA")
        return argument.empty() ? OnData() : Refuse(501, "5.5.4 Syntax: DATA");
    if (verb == "RSET")
    {
        CountJunk();
        return OnReset();
    }
    if (verb == "NOOP")
    {
        CountJunk();
        return Reply(250, "2.0.0 OK");
    }
    if (verb == "QUIT")
    {
        Reply(221, "2.0.0 " + m_settings.hostName + " closing connection");
        return Next::End;
    }
    if (verb == "VRFY" || verb == "EXPN" || verb == "HELP" || verb == "ETRN")
    {
        CountJunk();
        return Reply(502, "5.5.1 Command not implemented");
    }
    if (verb == "TURN" || verb == "BDAT" || verb == "AUTH" || verb == "STARTTLS")
        return Refuse(502, "5.5.1 Command not implemented");
    return Refuse(500, "5.5.2 Command unrecognized");
}

CSmtpSession::Next CSmtpSession::OnHello(bool extended, const std::string& argument)
{
    if (argument.empty() || !IsSafeAddress(argument))
        return Refuse(501, std::string("5.5.4 Syntax: ") + (extended ? "EHLO" : "HELO") + " hostname");
    EndTransaction();
    m_greeted = true;
    m_offered = {};
    if (!extended)
        return Reply(250, m_settings.hostName);
    // What the filter may offer depends on the next hop: a next hop away now is tried again at
    // MAIL, and meanwhile only the filter's own extensions are offered.
    if (m_relay.Connect().code == 250)
        m_offered = m_relay.Extensions();
    CSmtpReply reply{250,
                     {m_settings.hostName, "PIPELINING", "SIZE " + std::to_string(m_settings.maxMessageSize),
                      "8BITMIME", "ENHANCEDSTATUSCODES"}};
    if (m_offered.smtpUtf8)
        reply.lines.push_back("SMTPUTF8");
    std::vector<std::string> forwardable;
    for (const char* attribute : kForwardedAttributes)
        if (m_offered.TakesForwarded(attribute))
            forwardable.push_back(attribute);
    m_offered.forwardedAttributes = forwardable;
    if (!forwardable.empty())
    {
        std::string line = "XFORWARD";
        for (const std::string& attribute : forwardable)
            line += " " + attribute;
        reply.lines.push_back(line);
    }
    return Reply(reply);
}

CSmtpSession::Next CSmtpSession::OnForward(const std::string& argument)
{
    if (m_offered.forwardedAttributes.empty())
        return Refuse(502, "5.5.1 Command not implemented");
    if (m_inTransaction)
        return Refuse(503, "5.5.1 Error: MAIL transaction in progress");
    const std::vector<std::string> attributes = SplitParameters(argument);
    if (attributes.empty())
        return Refuse(501, "5.5.4 Syntax: XFORWARD attribute=value...");
    std::vector<std::string> accepted;
    for (const std::string& attribute : attributes)
    {
        const std::size_t equals = attribute.find('=');
        const std::string name = ToUpperAscii(attribute.substr(0, equals));
        if (equals == std::string::npos || !m_offered.TakesForwarded(name) ||
            !IsForwardedValue(std::string_view(attribute).substr(equals + 1)))
            return Refuse(501, "5.5.4 Bad XFORWARD attribute");
        accepted.push_back(name + attribute.substr(equals));
    }
    // A later value of an attribute replaces the earlier one, as at the next hop.
    for (const std::string& attribute : accepted)
    {
        const std::string prefix = attribute.substr(0, attribute.find('=') + 1);
        std::erase_if(m_forwarded, [&prefix](const std::string& kept) { return kept.starts_with(prefix); });
        m_forwarded.push_back(attribute);
    }
    return Reply(250, "2.0.0 Ok");
}

CSmtpSession::Next CSmtpSession::OnMail(const std::string& argument)
{
    if (!m_greeted)
        return Refuse(503, "5.5.1 Send EHLO or HELO first");
    if (m_inTransaction)
        return Refuse(503, "5.5.1 Nested MAIL command");
    std::string sender, parameterText;
    if (!StartsWithIgnoringCase(argument, "FROM:") || !ParsePath(argument.substr(5), sender, parameterText))
        return Refuse(501, "5.5.4 Syntax: MAIL FROM:<address>");
    CSmtpRelayClient::MailParameters parameters;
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
            parameters.eightBit = EqualsIgnoringAsciiCase(value, "8BITMIME");
            continue;
        }
        if (keyword == "SMTPUTF8" && equals == std::string::npos && m_offered.smtpUtf8)
        {
            parameters.smtpUtf8 = true;
            continue;
        }
        if (keyword == "SIZE" || keyword == "BODY")
            return Refuse(501, "5.5.4 Bad value of " + keyword);
        return Refuse(555, "5.5.4 Unsupported parameter " + keyword);
    }
    if (size > m_settings.maxMessageSize)
        return Refuse(552, "5.3.4 Message size exceeds fixed maximum message size");
    parameters.forwarded = m_forwarded;
    const CSmtpReply relayed = m_relay.Mail(sender, parameters);
    if (relayed.IsPositive())
    {
        m_inTransaction = true;
        m_mailParameters = std::move(parameters);
        m_envelope = {sender, {}};
        m_declaredSize = size;
        m_transactionDeadline = Clock::now() + m_settings.timeouts.transaction;
    }
    else if (relayed.code / 100 == 4)
        Report("MAIL refused for now: " + relayed.Text());
    return Reply(relayed);
}

CSmtpSession::Next CSmtpSession::OnRecipient(const std::string& argument)
{
    if (!m_inTransaction)
        return Refuse(503, "5.5.1 Send MAIL first");
    std::string recipient, parameters;
    if (!StartsWithIgnoringCase(argument, "TO:") || !ParsePath(argument.substr(3), recipient, parameters) ||
        recipient.empty())
        return Refuse(501, "5.5.4 Syntax: RCPT TO:<address>");
    if (!parameters.empty())
        return Refuse(555,
                      "5.5.4 Unsupported parameter " + ToUpperAscii(SplitParameters(parameters).front()));
    if (m_envelope.recipients.size() >= m_settings.maxRecipients)
        return Reply(452, "4.5.3 Too many recipients");
    const CSmtpReply relayed = m_relay.Recipient(recipient);
    if (relayed.IsPositive())
        m_envelope.recipients.push_back(recipient);
    else if (!m_relay.IsOpen())
        // A next hop that broke off is the filter's fault to report, not the recipient's.
        Report("RCPT refused for now: " + relayed.Text());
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
    m_mailParameters = {};
    m_declaredSize = 0;
    // The client's attributes hold for one transaction, as at the next hop.
    m_forwarded.clear();
    m_transactionDeadline = Clock::time_point::max();
}

CSmtpSession::Next CSmtpSession::OnData()
{
    if (!m_inTransaction)
        return Refuse(503, "5.5.1 Send MAIL first");
    if (m_envelope.recipients.empty())
        return Reply(554, "5.5.1 No valid recipients");
    if (Reply(354, "End data with <CR><LF>.<CR><LF>") == Next::End)
        return Next::End;
    std::string content;
    ReserveForMessage(content);
    CSmtpReply refusal;
    const Next received = ReceiveMessage(content, refusal);
    m_lastMessageSize = content.size();
    // The message grew in this thread's heap, whatever becomes of it.
    CFreedMemory::OfThisThread().Handled(content.capacity());
    if (received == Next::End)
        return Next::End;
    if (refusal.code != 0)
    {
        EndTransaction();
        return Reply(refusal);
    }
    const CSmtpReply reply = PassOn(content);
    ReleaseMessage(content);
    if (reply.IsPositive())
        m_junkCommands = m_errors = 0; // as Postfix: the limits count errors between messages
    else
        Report("the message was not taken: " + reply.Text());
    EndTransaction();
    return Reply(reply);
}

void CSmtpSession::ReserveForMessage(std::string& content) const
{
    // A buffer that grows as a large message comes copies what it holds at every step and touches
    // fresh pages each time. The size the client declared (within the limit, or MAIL was refused)
    // is the best guess; without it, messages that follow one another on a connection are mostly
    // of like size. A little more than either, as the client may count line ends otherwise, and
    // so that one slightly larger grows no more. Room that a smaller message leaves unwritten
    // takes no page.
    const std::size_t expected = m_declaredSize != 0 ? m_declaredSize : m_lastMessageSize;
    try
    {
        content.reserve(expected + expected / 16);
    }
    catch (const std::bad_alloc&)
    {
        // The message grows as it comes then, and the reader says when memory runs out.
    }
}

void CSmtpSession::ReleaseMessage(std::string& content)
{
    // The workers give memory back once they stand idle; this session held the message until the
    // next hop took it, and frees it now into the heap of the worker that made it.
    const bool large = content.capacity() >= CFreedMemory::kLargeMessage;
    std::string().swap(content);
    if (large)
        m_workers.OweMemory();
}

CSmtpReply CSmtpSession::PassOn(std::string& content)
{
    try
    {
        if (TransportMessage(content))
        {
            // RFC 6152: a next hop without 8BITMIME gets no 8-bit octet.
            if (!m_relay.Extensions().eightBitMime && HasEightBitOctets(content) &&
                !CSevenBitConversion::Convert(content))
            {
                Report(
                    "the message has 8-bit content that has no 7-bit form, and the next hop does not offer "
                    "8BITMIME");
                return CSmtpReply::Of(554, "5.6.3 Conversion required but not supported");
            }
            const CSmtpReply reply = m_relay.Data(content);
            m_inTransaction = false;
            return reply;
        }
    }
    catch (const std::exception& exception)
    {
        Report(std::string("the message could not be passed on: ") + exception.what());
    }
    // Out of memory and the like: the client keeps the message and tries again.
    m_relay.Abandon();
    m_inTransaction = false;
    return CSmtpReply::Of(451, "4.3.0 Local error in processing, try again later");
}

CSmtpSession::Next CSmtpSession::ReceiveMessage(std::string& content, CSmtpReply& refusal)
{
    CSmtpDataReader reader(content, m_settings.maxMessageSize);
    // More than the reader left untaken: it waits for the octets after a dot.
    std::size_t wanted = 1;
    while (!reader.Ended())
    {
        std::string_view block;
        const CSmtpSocket::ReadResult read = m_socket.ReadBuffered(block, wanted, ReadDeadline());
        if (read == CSmtpSocket::ReadResult::TimedOut)
        {
            Report("the client ran out of time during DATA; the message stays with it");
            return EndForTime();
        }
        if (read != CSmtpSocket::ReadResult::Line)
        {
            Report("the client left during DATA; the message stays with it");
            return Next::End;
        }
        const std::size_t taken = reader.Take(block);
        m_socket.Consume(taken);
        wanted = block.size() - taken + 1;
    }
    if (reader.TooLarge())
        refusal = CSmtpReply::Of(552, "5.3.4 Message size exceeds fixed maximum message size");
    else if (reader.OutOfMemory())
    {
        Report("no memory for the message; it stays with the client");
        refusal = CSmtpReply::Of(451, "4.3.1 Insufficient system resources, try again later");
    }
    return Next::Continue;
}

std::string CSmtpSession::RoomForResult(std::size_t received) const
{
    std::string room;
    if (received < CFreedMemory::kLargeMessage)
        return room; // a small result costs the worker's heap nothing
    const std::size_t expected = received + m_lastAdded;
    try
    {
        room.reserve(expected + expected / 16);
    }
    catch (const std::bad_alloc&)
    {
        // The result stays where the worker wrote it.
    }
    return room;
}

bool CSmtpSession::TransportMessage(std::string& content)
{
    std::vector<std::string> problems;
    const std::size_t received = content.size();
    std::string room = RoomForResult(received);
    const bool transported = m_workers.Transport(content, m_envelope, problems, &room);
    if (transported)
        m_lastAdded = content.size() > received ? content.size() - received : 0;
    for (const std::string& problem : problems)
        Report(problem);
    return transported;
}
