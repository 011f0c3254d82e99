#include "platform/smtpsvc/PickupEnvelope.h"

#include "platform/win32/AsciiText.h"

namespace
{
// The value after "name:" when the line is that field, else false.
bool FieldValue(std::string_view line, std::string_view name, std::string& value)
{
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        !EqualsIgnoringAsciiCase(line.substr(0, name.size()), name))
        return false;
    value = TrimWhiteSpace(line.substr(name.size() + 1));
    return true;
}

// False, with error saying why, when the value of the envelope line is no address.
bool CheckAddress(std::string_view value, const char* field, std::string& error)
{
    if (value.empty())
        error = std::string("an empty ") + field + " line";
    else if (!CPickupEnvelope::IsAddressText(value))
        error = std::string("a control character in an ") + field + " line";
    else
        return true;
    return false;
}
} // namespace

bool CPickupEnvelope::IsAddressText(std::string_view address)
{
    // A control character (a bare CR above all) would start a line of its own in the envelope
    // of the result, for example a recipient of the sender's choosing.
    for (const char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool CPickupEnvelope::Split(const std::string& file, CPickupEnvelope& envelope, std::string& content,
                            std::string& error)
{
    envelope = {};
    std::size_t position = 0;
    while (position < file.size())
    {
        const std::size_t end = file.find('\n', position);
        if (end == std::string::npos)
            break;
        std::string_view line(file.data() + position, end - position);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string value;
        if (FieldValue(line, "x-sender", value))
        {
            if (!envelope.sender.empty())
            {
                error = "more than one X-Sender line";
                return false;
            }
            if (!CheckAddress(value, "X-Sender", error))
                return false;
            envelope.sender = value;
        }
        else if (FieldValue(line, "x-receiver", value))
        {
            if (!CheckAddress(value, "X-Receiver", error))
                return false;
            envelope.recipients.push_back(value);
        }
        else
            break;
        position = end + 1;
    }
    if (envelope.sender.empty() || envelope.recipients.empty())
    {
        error = envelope.sender.empty() ? "no X-Sender line before the message"
                                        : "no X-Receiver line before the message";
        return false;
    }
    content = file.substr(position);
    return true;
}

std::string CPickupEnvelope::Lines() const
{
    std::string lines = "X-Sender: " + sender + "\r\n";
    for (const std::string& recipient : recipients)
        lines += "X-Receiver: " + recipient + "\r\n";
    return lines;
}
