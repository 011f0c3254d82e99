// A process of the SMTP service that sends a burst of messages through the post-categorize event,
// as a batch of the service would, for the tests of several processes sharing one log:
//
//   vyr_message_burst COUNT TAG [--long-running]
//
// Message i has the subject "Message TAG-i". With --long-running the process says it is a
// long-running service before it loads the sink, as `pickup --watch` and `serve` do.

#include "platform/com/ComCreate.h"
#include "platform/smtpsvc/LongRunningService.h"
#include "platform/smtpsvc/MessageTransport.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: vyr_message_burst COUNT TAG [--long-running]\n");
        return 64;
    }
    const int count = std::atoi(argv[1]);
    const std::string tag = argv[2];
    if (argc > 3 && std::strcmp(argv[3], "--long-running") == 0)
        CLongRunningService::Declare();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int status = 0;
    {
        CMessageTransport transport;
        const CPickupEnvelope envelope{"sender@example.com", {"someone@example.org"}};
        for (int i = 0; i < count; ++i)
        {
            std::string content = "From: sender@example.com\r\nSubject: Message " + tag + "-" +
                                  std::to_string(i) + "\r\n\r\nBody\r\n";
            std::string result;
            std::vector<std::string> problems;
            if (transport.Transport(content, envelope, result, problems) !=
                    CMessageTransport::Result::Transported ||
                !problems.empty())
                status = 1;
        }
    }
    CoUninitialize();
    return status;
}
