#pragma once
// The road of one message through the service: categorized into a message object, handed to the
// post-categorize event's sinks, and taken back as the sinks left its content.

#include "platform/smtpsvc/Categorizer.h"
#include "platform/smtpsvc/PickupEnvelope.h"
#include "platform/smtpsvc/PostCategorizeEvent.h"

#include <string>
#include <vector>

class CMessageTransport
{
public:
    // The service's local domains are read once, from the registry.
    explicit CMessageTransport(LONG instance = 1);

    // The message's content after the sinks. A message that no sink could take passes
    // unchanged; what went wrong on the service's side is added to problems. False when the
    // message is too large for the service (4 GiB or more); it is not touched then. The content
    // is taken over: a caller that still needs it passes a copy.
    bool Transport(std::string content, const CPickupEnvelope& envelope, std::string& result,
                   std::vector<std::string>& problems);

    CPostCategorizeEvent& Event() { return m_event; }

    // False, with the reason added to problems, for a message that Transport leaves alone as too
    // large for the service.
    static bool Takes(std::size_t size, std::vector<std::string>& problems);

private:
    CCategorizer m_categorizer;
    CPostCategorizeEvent m_event;
};
