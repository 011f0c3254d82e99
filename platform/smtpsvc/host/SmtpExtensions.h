#pragma once
// What a next hop offers in its EHLO reply, as far as the filter passes it on or adapts to it.

#include "platform/smtpsvc/host/SmtpReply.h"

#include <cstdint>
#include <string>
#include <vector>

struct CSmtpExtensions
{
    bool eightBitMime = false;
    bool smtpUtf8 = false;
    // The message size it takes at most; 0 when it names no limit.
    std::uint64_t sizeLimit = 0;
    // The XFORWARD attributes that it takes, in upper case; empty when it does not offer XFORWARD.
    std::vector<std::string> forwardedAttributes;

    // The extensions of an EHLO reply (its lines after the first); none of a HELO reply.
    static CSmtpExtensions FromHelloReply(const CSmtpReply& reply);
    bool TakesForwarded(const std::string& attribute) const;
};
