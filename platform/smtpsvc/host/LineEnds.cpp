/*
 * Converts line ends between LF and CR LF, judging a message's style by its first LF alone.
 */
#include "platform/smtpsvc/host/LineEnds.h"

bool CLineEnds::UsesBareLf(const std::string& message)
{
    const std::size_t end = message.find('\n');
    return end != std::string::npos && (end == 0 || message[end - 1] != '\r');
}

std::string CLineEnds::ToCrLf(const std::string& message)
{
    std::string result;
    result.reserve(message.size() + message.size() / 32);
    for (std::size_t i = 0; i < message.size(); ++i)
    {
        // An existing CR LF is copied unchanged, so "a\r\nb\nc" becomes "a\r\nb\r\nc" with no
        // doubled CR.
        if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r'))
            result += '\r';
        result += message[i];
    }
    return result;
}

std::string CLineEnds::ToLf(const std::string& message)
{
    std::string result;
    result.reserve(message.size());
    // A CR is dropped only when an LF follows it; a lone CR, even at the end, is kept.
    for (std::size_t i = 0; i < message.size(); ++i)
        if (message[i] != '\r' || i + 1 >= message.size() || message[i + 1] != '\n')
            result += message[i];
    return result;
}
