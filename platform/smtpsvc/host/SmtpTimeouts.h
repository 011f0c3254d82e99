#pragma once
// How long each side of the filter waits for its peer: RFC 5321's times (4.5.3.2), or one time
// for every wait when the administrator sets one.

#include <chrono>

struct CSmtpTimeouts
{
    using Seconds = std::chrono::seconds;

    // A whole transaction may take this many command time limits: a client that sends a line
    // now and then, or a byte, cannot hold a session for ever.
    static constexpr int kTransactionFactor = 10;

    // The server's wait for the client's next command or line of data.
    Seconds command{300};
    // The next hop's connection, greeting and replies to EHLO, MAIL, RCPT, RSET and QUIT.
    Seconds reply{300};
    Seconds dataStart{120};
    Seconds dataBlock{180};
    Seconds dataEnd{600};
    // From MAIL to the end of the message, as far as the client's side takes.
    Seconds transaction{command * kTransactionFactor};

    static CSmtpTimeouts All(Seconds every)
    {
        return {every, every, every, every, every, every * kTransactionFactor};
    }
};
