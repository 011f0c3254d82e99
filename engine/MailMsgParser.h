#pragma once
// Scans a message's raw content for its From header and for the media types that the engine
// must leave alone: signed or encrypted mail, and meeting requests or responses.

#include "platform/smtpsvc/MailMsg.h"

#include <string>
#include <string_view>

class CMailMsgParser
{
public:
    explicit CMailMsgParser(IMailMsgProperties* message) : m_message(message) {}
    virtual ~CMailMsgParser() = default;

    void Parse();
    std::string GetFrom() const { return m_from; }

    BYTE m_signedOrEncrypted = 0;
    BYTE m_calendar = 0;

private:
    void Scan(std::string_view content);
    void FindFrom(std::string_view content);
    void FindMediaTypeFlags(std::string_view text);
    // Where the next line after `from` starts with a Content-Type name; npos when none does.
    static std::size_t NextContentTypeLine(std::string_view text, std::size_t from);

    IMailMsgProperties* m_message; // borrowed
    std::string m_from;
};
