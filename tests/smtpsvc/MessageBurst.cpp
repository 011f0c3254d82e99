// A process of the SMTP service that sends a burst of messages through the post-categorize event,
// as a batch of the service would, for the tests of several processes sharing one log:
//
//   vyr_message_burst COUNT TAG [--long-running] [--threads N]
//
// Message i has the subject "Message TAG-i". With --long-running the process says it is a
// long-running service before it loads the sink, as `pickup --watch` and `serve` do. With
// --threads the messages are shared out among N threads, each with a transport (and so sinks) of
// its own, as the service's workers are.

#include "platform/com/ComCreate.h"
#include "platform/smtpsvc/LongRunningService.h"
#include "platform/smtpsvc/MessageTransport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Sends message first, first + step, ... below count; false when one was not transported whole.
bool SendEvery(int first, int step, int count, const std::string& tag)
{
    bool ok = true;
    CMessageTransport transport;
    const CPickupEnvelope envelope{"sender@example.com", {"someone@example.org"}};
    for (int i = first; i < count; i += step)
    {
        std::string content = "From: sender@example.com\r\nSubject: Message " + tag + "-" +
                              std::to_string(i) + "\r\n\r\nBody\r\n";
        std::string result;
        std::vector<std::string> problems;
        if (transport.Transport(content, envelope, result, problems) !=
                CMessageTransport::Result::Transported ||
            !problems.empty())
            ok = false;
    }
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: vyr_message_burst COUNT TAG [--long-running] [--threads N]\n");
        return 64;
    }
    const int count = std::atoi(argv[1]);
    const std::string tag = argv[2];
    int threads = 1;
    for (int i = 3; i < argc; ++i)
        if (std::strcmp(argv[i], "--long-running") == 0)
            CLongRunningService::Declare();
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::atomic<bool> ok{true};
    {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(
                [&, t]
                {
                    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                    if (!SendEvery(t, threads, count, tag))
                        ok = false;
                    CoUninitialize();
                });
        for (std::thread& worker : workers)
            worker.join();
    }
    CoUninitialize();
    return ok ? 0 : 1;
}
