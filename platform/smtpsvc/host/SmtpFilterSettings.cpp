/*
 * Fills CSmtpFilterSettings from option and value pairs: the thread count (hardware threads, at
 * least 1) and host name are set first, each option then overwrites its field, the first bad value
 * or unknown option stops with a text in error, and --relay must be given.
 */
#include "platform/smtpsvc/host/SmtpFilterSettings.h"

#include <thread>
#include <unistd.h>

namespace
{
bool ParseNumber(const std::string& text, unsigned long maximum, unsigned long& value)
{
    // Nine digits at most keep stoul in range even for a 32-bit unsigned long; 0 and values above
    // maximum fail, so "0" fails here and "70000" fails as a port.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoul(text);
    return value >= 1 && value <= maximum;
}

// "HOST:PORT", the host of an IPv6 address in brackets; port 0 lets the system choose one.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port)
{
    // The last colon splits, so "[::1]:25" gives host "::1" once the brackets go and port "25";
    // port "0" is let through on its own because ParseNumber refuses it.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned long number = 0;
    return !host.empty() && (port == "0" || ParseNumber(port, 65535, number));
}

std::string MachineName()
{
    char name[256] = {};
    // The last byte is never written and stays zero, so the name ends within the buffer; a failure
    // or an empty name gives localhost.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}
} // namespace

bool CSmtpFilterSettings::FromArguments(const std::vector<std::string>& arguments,
                                        CSmtpFilterSettings& settings, std::string& error)
{
    settings.threads = std::max(1u, std::thread::hardware_concurrency());
    settings.hostName = MachineName();
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        // Every option takes a value, so an option at the end with none is refused.
        if (i + 1 >= arguments.size())
        {
            error = "unexpected argument '" + option + "'";
            return false;
        }
        const std::string& value = arguments[++i];
        unsigned long number = 0;
        if (option == "--listen")
        {
            if (!SplitHostPort(value, settings.listenAddress, settings.listenPort))
                error = "--listen needs ADDRESS:PORT";
        }
        else if (option == "--relay")
        {
            if (!SplitHostPort(value, settings.relayHost, settings.relayPort))
                error = "--relay needs HOST:PORT";
        }
        else if (option == "--threads")
        {
            if (!ParseNumber(value, 256, number))
                error = "--threads needs a number from 1 to 256";
            settings.threads = static_cast<unsigned>(number);
        }
        else if (option == "--max-connections")
        {
            if (!ParseNumber(value, 10000, number))
                error = "--max-connections needs a number from 1 to 10000";
            settings.maxConnections = number;
        }
        else if (option == "--timeout")
        {
            if (!ParseNumber(value, 86400, number))
                error = "--timeout needs a number of seconds from 1 to 86400";
            settings.timeouts = CSmtpTimeouts::All(std::chrono::seconds(number));
        }
        else
            error = "unexpected argument '" + option + "'";
        // The first error returns at once; later arguments are not looked at.
        if (!error.empty())
            return false;
    }
    if (settings.relayHost.empty())
        error = "--relay HOST:PORT is needed";
    return error.empty();
}
