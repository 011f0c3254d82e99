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
    enum class Result
    {
        // The result holds the content after the sinks (unchanged when no sink could take it).
        Transported,
        // Too large for the service (4 GiB or more): the content is not touched.
        TooLarge,
        // The service's own state (the registry, the event-binding database) cannot be read: no
        // sink ran and the content is not touched. The message is to be tried again later, as a
        // service that finds the same damage at its start refuses to take mail.
        ServiceFault,
    };

    explicit CMessageTransport(LONG instance = 1);

    // What went wrong on the service's side is added to problems, one text each: a fault, a sink
    // that could not be created or failed, no enabled binding (the message passes unchanged).
    // The content is taken over when the message is transported: a caller that still needs it
    // passes a copy. The service's settings (the local domains) are those of this moment.
    Result Transport(std::string& content, const CPickupEnvelope& envelope, std::string& result,
                     std::vector<std::string>& problems);

    CPostCategorizeEvent& Event() { return m_event; }

    // False, with the reason added to problems, for a message that Transport leaves alone as too
    // large for the service.
    static bool Takes(std::size_t size, std::vector<std::string>& problems);

private:
    // The service's state that every message needs; false with the reason added to problems.
    bool ReadServiceState(std::vector<std::string>& localDomains, std::vector<std::string>& problems);

    CCategorizer m_categorizer;
    CPostCategorizeEvent m_event;
};
