#pragma once
// What the SMTP filter is told when it starts: where it listens, where it sends the mail on and
// the limits that a sending mail server expects of it.

#include "platform/smtpsvc/host/SmtpTimeouts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CSmtpFilterSettings
{
    std::string listenAddress = "127.0.0.1";
    std::string listenPort = "10025";
    std::string relayHost;
    std::string relayPort;
    unsigned threads = 1;
    // Sessions served at once; one more is answered 421 and closed.
    std::size_t maxConnections = 100;
    // Postfix's default; RFC 5321 asks for at least 100.
    std::size_t maxRecipients = 1000;
    std::uint64_t maxMessageSize = 52428800;
    CSmtpTimeouts timeouts;
    // The name the filter greets with and gives in EHLO to the next hop.
    std::string hostName = "localhost";

    // The settings of the command line of `serve` (--listen, --relay, --threads,
    // --max-connections, --timeout), the host name of the machine and the processors' count as
    // threads. False with error set when an argument is wrong or --relay is missing.
    static bool FromArguments(const std::vector<std::string>& arguments, CSmtpFilterSettings& settings,
                              std::string& error);
};
