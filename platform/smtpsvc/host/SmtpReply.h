#pragma once
// An SMTP reply: its code and its lines as sent, so that a reply of the next hop can be passed
// back to the client unchanged.

#include <string>
#include <vector>

struct CSmtpReply
{
    int code = 0;
    // The text of each line after the code and its separator.
    std::vector<std::string> lines;

    // A reply of one line.
    static CSmtpReply Of(int code, std::string text);
    // The reply on the wire, every line with CR LF.
    std::string Wire() const;
    bool IsPositive() const { return code >= 200 && code < 400; }
    // The text of all lines, for a log.
    std::string Text() const;
};
