#pragma once
// The line ends of a message that a Unix mail server hands over with LF alone: the service and the
// sinks work on CR LF, as SMTP carries mail, and a changed message goes back with the line ends
// the message came with, never a mix of both (an unchanged one goes back as it came).

#include <string>

class CLineEnds
{
public:
    // Whether the message ends its lines with LF alone, as its first line end tells.
    static bool UsesBareLf(const std::string& message);
    // Every LF that has no CR before it gets one.
    static std::string ToCrLf(const std::string& message);
    // Every CR LF becomes LF.
    static std::string ToLf(const std::string& message);
};
