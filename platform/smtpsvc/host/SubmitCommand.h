#pragma once
// `vyr-smtpsvc submit`: one message through the post-categorize event, from a file or standard
// input to a file or standard output, as the pipe filter of a Unix mail server runs it. The exit
// code tells the mail server what to do with the message (see ExitCode.h).

#include "platform/smtpsvc/PickupEnvelope.h"

#include <string>
#include <vector>

class CSubmitCommand
{
public:
    // The mode of a new output file: it holds mail, so it is not for everyone to read.
    static constexpr unsigned kOutputMode = 0640;

    int Run(const std::vector<std::string>& arguments);

private:
    int ParseArguments(const std::vector<std::string>& arguments);
    int ReadInput(std::string& file) const;
    // The message after the envelope lines of the input, unless --from and --to gave the envelope.
    int TakeEnvelope(std::string& file, std::string& content);
    int WriteOutput(const std::string& result) const;

    CPickupEnvelope m_envelope;
    bool m_senderGiven = false;
    std::string m_input = "-";
    std::string m_output = "-";
};
