#pragma once
// The filter's road to the next hop: an SMTP client that sends each transaction on as the
// filter's client sends it, command by command, so that every reply of the next hop (a refused
// recipient, a refused message) goes back to the client with its own code. One connection is
// kept for the transactions of one client session. A next hop that cannot be reached, times
// out or breaks off answers 451 with an enhanced code of class 4.4, so that the message stays
// with the sending server, and so does a next hop that says it closes (421): RFC 5321 lets a 421
// end the connection, which the filter's own client must not take as the filter's farewell.

#include "platform/smtpsvc/host/SmtpExtensions.h"
#include "platform/smtpsvc/host/SmtpReply.h"
#include "platform/smtpsvc/host/SmtpSocket.h"
#include "platform/smtpsvc/host/SmtpTimeouts.h"
#include "platform/smtpsvc/host/SmtpWirePiece.h"

#include <string>
#include <string_view>
#include <vector>

class CSmtpRelayClient
{
public:
    CSmtpRelayClient(std::string host, std::string port, std::string heloName, const CSmtpTimeouts& timeouts);
    ~CSmtpRelayClient();
    CSmtpRelayClient(const CSmtpRelayClient&) = delete;
    CSmtpRelayClient& operator=(const CSmtpRelayClient&) = delete;

    struct MailParameters
    {
        bool eightBit = false;
        bool smtpUtf8 = false;
        // XFORWARD attributes as NAME=value (xtext), passed on as far as the next hop takes them.
        std::vector<std::string> forwarded;
    };

    // Opens the connection unless one is open and not stale: the next hop's EHLO reply, or the
    // 451 reply of a failure.
    CSmtpReply Connect();
    bool IsOpen() const { return m_socket.IsOpen(); }
    // What the next hop of the open (or last) connection offers.
    const CSmtpExtensions& Extensions() const { return m_extensions; }
    // Starts a transaction, connecting first when no connection is open, and again once when a
    // kept connection turns out closed. sender is the reverse path without its angle brackets,
    // empty for the null sender.
    CSmtpReply Mail(const std::string& sender, const MailParameters& parameters);
    CSmtpReply Recipient(const std::string& address);
    // Sends the content (lines ending in CR LF or LF) with dot-stuffing, a piece at a time; the
    // final reply.
    CSmtpReply Data(std::string_view content);
    // Ends an unfinished transaction; a connection that does not answer is dropped.
    void Reset();
    // Drops the connection without a word, so that nothing of the open transaction is delivered.
    void Abandon();
    // Ends the connection politely.
    void Quit();

    // Adds the content's lines from the position on as they go on the wire (CR LF line ends,
    // dot-stuffed) until the wire holds at least limit octets, as many ranges as it can take, or
    // the content ends; the position of the next line.
    static std::size_t EncodeLines(std::string_view content, std::size_t from, CSmtpWirePiece& wire,
                                   std::size_t limit);

private:
    // The next line feed that EncodeLines must stop at, looking no further than room octets
    // unless no line ends within them.
    static std::size_t NextLineFeed(std::string_view content, std::size_t from, std::size_t room);
    CSmtpReply Open();
    CSmtpReply SendMail(const std::string& sender, const MailParameters& parameters);
    // The XFORWARD commands for the attributes that the next hop takes, each within RFC 5321's
    // command length.
    std::vector<std::string> ForwardCommands(const std::vector<std::string>& forwarded) const;
    CSmtpReply Command(const std::string& line, CSmtpTimeouts::Seconds limit);
    CSmtpReply ReadReply(CSmtpTimeouts::Seconds limit);
    // Closes the connection and gives the 451 reply that tells the client to try later.
    CSmtpReply Broken(const std::string& why);
    std::string Where() const;
    // Why a reply could not be read, from the socket's error.
    std::string ReadFault() const;
    // The lines of a reply cut off in its middle, for the report.
    static std::string AfterWhat(const CSmtpReply& partial);

    std::string m_host;
    std::string m_port;
    std::string m_heloName;
    CSmtpTimeouts m_timeouts;
    CSmtpSocket m_socket;
    CSmtpExtensions m_extensions;
    bool m_inTransaction = false;
};
