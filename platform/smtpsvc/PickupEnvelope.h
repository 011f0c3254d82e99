#pragma once
// The envelope of a message file in the Pickup and Drop folders: "X-Sender:" and "X-Receiver:"
// lines (letter case ignored, CR LF or LF) before the message itself, one sender and at least
// one recipient.

#include <string>
#include <string_view>
#include <vector>

struct CPickupEnvelope
{
    std::string sender;
    std::vector<std::string> recipients;

    // Splits a file into its envelope and the message after it. False when the file does not
    // start with envelope lines holding a sender and a recipient; error then says what is wrong.
    static bool Split(const std::string& file, CPickupEnvelope& envelope, std::string& content,
                      std::string& error);
    // False when the address holds a control character.
    static bool IsAddressText(std::string_view address);
    // The envelope lines with CR LF, as they precede a message in a Drop file.
    std::string Lines() const;
};
