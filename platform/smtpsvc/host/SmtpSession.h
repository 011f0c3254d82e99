#pragma once
// One client's SMTP session with the filter (RFC 5321 with PIPELINING, 8BITMIME, SIZE and
// ENHANCEDSTATUSCODES, and SMTPUTF8 and XFORWARD where the next hop offers them). Each command of
// a transaction goes on to the next hop as it comes, and DATA is answered with the next hop's own
// reply to the message after the post-categorize event, so the filter keeps no message of its
// own: whatever goes wrong before that reply leaves the message with the client.

#include "platform/smtpsvc/PickupEnvelope.h"
#include "platform/smtpsvc/host/SmtpExtensions.h"
#include "platform/smtpsvc/host/SmtpFilterSettings.h"
#include "platform/smtpsvc/host/SmtpRelayClient.h"
#include "platform/smtpsvc/host/SmtpSocket.h"
#include "platform/smtpsvc/host/TransportWorkers.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class CSmtpSession
{
public:
    using Reporter = std::function<void(const std::string& line)>;

    CSmtpSession(int fd, std::string peer, const CSmtpFilterSettings& settings, CTransportWorkers& workers,
                 const std::atomic<bool>& stop, Reporter reporter);
    CSmtpSession(const CSmtpSession&) = delete;
    CSmtpSession& operator=(const CSmtpSession&) = delete;

    // Serves the session until the client quits or leaves, a time or error limit ends it or the
    // service stops; a transaction under way when the service stops is finished first if the
    // client finishes it within the command time limit.
    void Run();

private:
    using Clock = CSmtpSocket::Clock;

    enum class Next
    {
        Continue,
        End,
    };

    Next ServeCommand();
    Next Dispatch(const std::string& line);
    Next OnHello(bool extended, const std::string& argument);
    Next OnForward(const std::string& argument);
    Next OnMail(const std::string& argument);
    Next OnRecipient(const std::string& argument);
    Next OnData();
    Next OnReset();
    // A command that does nothing for the mail: past a limit, each counts as an error.
    void CountJunk();
    // Reads the message after 354 into content, unstuffed with CR LF line ends. The reply that
    // refuses it when it breaks a limit is left in refusal.
    Next ReceiveMessage(std::string& content, CSmtpReply& refusal);
    // Room for the message the client declared, else for one like the last one on this
    // connection, made before the message comes.
    void ReserveForMessage(std::string& content) const;
    // The content through the event, replaced by what goes on; false when the service failed on
    // it and the content is lost.
    bool TransportMessage(std::string& content);
    // Room in this thread's heap for what the event makes of a large message of the size
    // received: the event adds to a message mostly what it added to the last.
    std::string RoomForResult(std::size_t received) const;
    // The reply to the message: the next hop's, or the filter's own when it cannot go on.
    CSmtpReply PassOn(std::string& content);
    // Frees the message once it went on, and gives a large one's memory back when nothing else
    // is under way.
    void ReleaseMessage(std::string& content);
    void EndTransaction();
    // When the next read must be done: the command time limit, the transaction's and, once the
    // service stops, the time left to finish.
    Clock::time_point ReadDeadline();
    // Reads the next command line; a thread that owes a large message's memory gives it back
    // once the client stands idle meanwhile.
    CSmtpSocket::ReadResult ReadCommand(std::string& line, Clock::time_point deadline,
                                        const std::atomic<bool>* stop);
    Next EndForTime();
    Next Reply(const CSmtpReply& reply);
    Next Reply(int code, const std::string& text);
    // A refusal of the client's own making, which counts towards the error limit.
    Next Refuse(int code, const std::string& text);
    void Report(const std::string& line) const;

    CSmtpSocket m_socket;
    std::string m_peer;
    const CSmtpFilterSettings& m_settings;
    CTransportWorkers& m_workers;
    const std::atomic<bool>& m_stop;
    Reporter m_reporter;
    CSmtpRelayClient m_relay;

    bool m_greeted = false;
    // What the last EHLO reply offered beyond the filter's own extensions.
    CSmtpExtensions m_offered;
    bool m_inTransaction = false;
    CSmtpRelayClient::MailParameters m_mailParameters;
    std::vector<std::string> m_forwarded;
    CPickupEnvelope m_envelope;
    Clock::time_point m_transactionDeadline = Clock::time_point::max();
    Clock::time_point m_stopDeadline = Clock::time_point::max();
    // Whether the last read waits for the transaction's limit rather than the command's: a wait
    // may end a little before its deadline, so the clock cannot tell afterwards.
    bool m_readEndsWithTransaction = false;
    unsigned m_junkCommands = 0;
    unsigned m_errors = 0;
    // The size of the last message the client sent on this connection, and how much the event
    // added to the last message it wrote anew.
    std::size_t m_lastMessageSize = 0;
    std::size_t m_lastAdded = 0;
    // The size the client declared for the message of this transaction; 0 when it did not.
    std::uint64_t m_declaredSize = 0;
};
