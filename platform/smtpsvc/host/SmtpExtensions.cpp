/*
 * Reads a next hop's EHLO reply into the extensions the filter uses: each line after the first is
 * upper-cased and its first word taken as the keyword, and unknown keywords are passed over.
 */
#include "platform/smtpsvc/host/SmtpExtensions.h"

#include "platform/win32/AsciiText.h"

#include <algorithm>
#include <sstream>

CSmtpExtensions CSmtpExtensions::FromHelloReply(const CSmtpReply& reply)
{
    CSmtpExtensions extensions;
    // Index 0 is the greeting line, so a one-line reply gives no extensions.
    for (std::size_t i = 1; i < reply.lines.size(); ++i)
    {
        std::istringstream words(ToUpperAscii(reply.lines[i]));
        std::string keyword;
        words >> keyword;
        if (keyword == "8BITMIME")
            extensions.eightBitMime = true;
        else if (keyword == "SMTPUTF8")
            extensions.smtpUtf8 = true;
        else if (keyword == "SIZE")
        {
            std::string digits;
            // At most 19 digits cannot overflow stoull; a missing or malformed number leaves
            // sizeLimit at 0.
            if (words >> digits && !digits.empty() && digits.size() <= 19 &&
                digits.find_first_not_of("0123456789") == std::string::npos)
                extensions.sizeLimit = std::stoull(digits);
        }
        else if (keyword == "XFORWARD")
            for (std::string attribute; words >> attribute;)
                extensions.forwardedAttributes.push_back(attribute);
    }
    return extensions;
}

bool CSmtpExtensions::TakesForwarded(const std::string& attribute) const
{
    // Upper-cased to match the names as they are stored.
    return std::find(forwardedAttributes.begin(), forwardedAttributes.end(), ToUpperAscii(attribute)) !=
           forwardedAttributes.end();
}
