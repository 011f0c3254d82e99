/*
 * Builds one-line replies and renders a reply either as the lines sent on the wire or as a single
 * text for a log.
 */
#include "platform/smtpsvc/host/SmtpReply.h"

CSmtpReply CSmtpReply::Of(int code, std::string text)
{
    return {code, {std::move(text)}};
}

std::string CSmtpReply::Wire() const
{
    const std::string number = std::to_string(code);
    if (lines.empty())
        return number + "\r\n";
    std::string wire;
    for (std::size_t i = 0; i < lines.size(); ++i)
        wire += number + (i + 1 < lines.size() ? "-" : " ") + lines[i] + "\r\n";
    return wire;
}

std::string CSmtpReply::Text() const
{
    std::string text = std::to_string(code);
    for (const std::string& line : lines)
        text += " " + line;
    return text;
}
