#include "platform/smtpsvc/host/SubmitCommand.h"

#include "platform/smtpsvc/DurableFile.h"
#include "platform/smtpsvc/MessageTransport.h"
#include "platform/smtpsvc/host/ExitCode.h"
#include "platform/smtpsvc/host/LineEnds.h"
#include "platform/smtpsvc/host/ServiceState.h"

#include <cstring>
#include <iostream>
#include <sstream>

namespace
{
int Say(int exitCode, const std::string& text)
{
    std::cerr << "vyr-smtpsvc: " << text << "\n";
    return exitCode;
}

int UsageError(const std::string& text)
{
    std::cerr << "vyr-smtpsvc: submit: " << text << "\nTry 'vyr-smtpsvc --help'.\n";
    return ExitCode::kUsage;
}

// A message starts with a header field: a name of printable characters other than ":", blanks
// allowed before the colon (RFC 5322 2.2, as mail servers take it). An empty input or junk does
// not, and would leave the service as a message that is nothing but the disclaimer.
bool StartsWithHeaderField(const std::string& content)
{
    std::size_t at = 0;
    while (at < content.size() && content[at] > ' ' && content[at] < 127 && content[at] != ':')
        ++at;
    if (at == 0)
        return false;
    while (at < content.size() && (content[at] == ' ' || content[at] == '\t'))
        ++at;
    return at < content.size() && content[at] == ':';
}

// The null sender of bounces and delivery reports, given as "" or "<>", is kept as "<>".
std::string EnvelopeSender(const std::string& value)
{
    return value.empty() ? "<>" : value;
}
} // namespace

int CSubmitCommand::Run(const std::vector<std::string>& arguments)
{
    if (const int status = ParseArguments(arguments); status != ExitCode::kOk)
        return status;
    if (!CServiceState::RequireInstalled())
        return ExitCode::kTemporaryFailure;

    std::string file, content;
    if (const int status = ReadInput(file); status != ExitCode::kOk)
        return status;
    if (const int status = TakeEnvelope(file, content); status != ExitCode::kOk)
        return status;
    if (!StartsWithHeaderField(content))
        return Say(ExitCode::kDataError, content.empty() ? "the message is empty; nothing was written"
                                                         : "the input is not a message (it does not start "
                                                           "with a header field); nothing was written");
    const bool bareLf = CLineEnds::UsesBareLf(content);
    std::string asItCame;
    if (bareLf)
    {
        asItCame = std::move(content);
        content = CLineEnds::ToCrLf(asItCame);
    }

    CMessageTransport transport;
    std::string result;
    std::vector<std::string> problems;
    // Kept to tell whether the sinks left an LF message alone: the transport takes the content.
    const std::string sent = bareLf ? content : std::string();
    const CMessageTransport::Result transported = transport.Transport(content, m_envelope, result, problems);
    for (const std::string& problem : problems)
        std::cerr << "vyr-smtpsvc: " << problem << "\n";
    if (transported == CMessageTransport::Result::ServiceFault)
        return ExitCode::kTemporaryFailure;
    if (transported == CMessageTransport::Result::TooLarge)
        result = content; // too large for the service: passed on as it came
    if (!bareLf)
        return WriteOutput(result);
    // A message the sinks left alone goes back as the very bytes it came as: a signed part may
    // hold a CR LF among the LF lines, and the signature covers it.
    return WriteOutput(result == sent ? asItCame : CLineEnds::ToLf(result));
}

int CSubmitCommand::ParseArguments(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        if (i + 1 >= arguments.size() ||
            (option != "--from" && option != "--to" && option != "--input" && option != "--output"))
            return UsageError("unexpected argument '" + option + "'");
        const std::string& value = arguments[++i];
        if (option == "--from")
        {
            m_envelope.sender = EnvelopeSender(value);
            m_senderGiven = true;
        }
        else if (option == "--to" && !value.empty())
            m_envelope.recipients.push_back(value);
        else if (option == "--to")
            return UsageError("--to needs an address");
        else if (option == "--input")
            m_input = value;
        else
            m_output = value;
    }
    if (m_senderGiven == m_envelope.recipients.empty())
        return UsageError("give both --from and --to, or neither");
    if (!CPickupEnvelope::IsAddressText(m_envelope.sender))
        return UsageError("a control character in the address of --from");
    for (const std::string& recipient : m_envelope.recipients)
        if (!CPickupEnvelope::IsAddressText(recipient))
            return UsageError("a control character in the address of --to");
    return ExitCode::kOk;
}

int CSubmitCommand::ReadInput(std::string& file) const
{
    if (m_input != "-")
    {
        if (const int error = ReadWholeFile(m_input, file); error != 0)
            return Say(ExitCode::kNoInput, "cannot read " + m_input + ": " + std::strerror(error));
        return ExitCode::kOk;
    }
    std::ostringstream buffer;
    buffer << std::cin.rdbuf();
    if (std::cin.bad())
        return Say(ExitCode::kTemporaryFailure, "cannot read the message from standard input");
    file = buffer.str();
    return ExitCode::kOk;
}

int CSubmitCommand::TakeEnvelope(std::string& file, std::string& content)
{
    if (m_senderGiven)
    {
        content = std::move(file);
        return ExitCode::kOk;
    }
    std::string error;
    if (!CPickupEnvelope::Split(file, m_envelope, content, error))
        return Say(ExitCode::kDataError, "the input has no envelope (" + error + "); give --from and --to");
    return ExitCode::kOk;
}

int CSubmitCommand::WriteOutput(const std::string& result) const
{
    if (m_output == "-")
    {
        std::cout.write(result.data(), static_cast<std::streamsize>(result.size()));
        std::cout.flush();
        return std::cout.good()
                   ? ExitCode::kOk
                   : Say(ExitCode::kTemporaryFailure, "cannot write the message to standard output");
    }
    // A device or a pipe (/dev/null, a FIFO) can be neither replaced nor synced: it gets the
    // result written straight into it.
    if (IsStreamFile(m_output))
    {
        if (const int error = WriteToStreamFile(m_output, result); error != 0)
            return Say(ExitCode::kTemporaryFailure, "cannot write " + m_output + ": " + std::strerror(error));
        return ExitCode::kOk;
    }
    const int error = WriteOwnFileDurably(m_output, result, kOutputMode);
    if (error == EPERM)
        return Say(ExitCode::kTemporaryFailure,
                   "cannot write " + m_output + ": the file belongs to another account; it is left as it is");
    if (error != 0)
        return Say(ExitCode::kTemporaryFailure, "cannot write " + m_output + ": " + std::strerror(error));
    return ExitCode::kOk;
}
