// A small engine library for the sink's tests: its GetProcessor hands out processors that mark
// the message's content and log one line, so the tests see every call. Built in three forms:
// the normal one, one whose GetProcessor gives no processor (VYR_TEST_ENGINE_NULL), and one
// without the export (VYR_TEST_ENGINE_NO_EXPORT).
//
// With VYR_TEST_ENGINE_MEET=N in the environment, every processor waits until N processors have
// been inside at the same moment (at most kMeetWait) and logs whether they met: a service that
// lets one message through at a time never has them meet.
//
// With VYR_TEST_ENGINE_CRASH_ON=TEXT in the environment, a message whose subject holds TEXT ends
// the process at once, as a crash in the engine does (SIGKILL: no handler, no core file).

#include "include/ISMTPSinkProcessor.h"
#include "platform/com/UnknownImpl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
// How many processors this load of the library has handed out: a reload starts again at 0.
std::atomic<long> g_processors{0};

constexpr std::chrono::seconds kMeetWait{20};

// Whether the number of processors that VYR_TEST_ENGINE_MEET asks for were inside at once.
bool MeetTheOthers(long wanted)
{
    static std::mutex lock;
    static std::condition_variable arrived;
    static long inside = 0;
    static bool met = false;
    std::unique_lock held(lock);
    if (++inside >= wanted)
        met = true;
    arrived.notify_all();
    const bool together = arrived.wait_for(held, kMeetWait, [] { return met; });
    --inside;
    return together;
}

class CTestProcessor final : public CUnknownImplT<ISMTPSinkProcessor, IID_ISMTPSinkProcessor>
{
public:
    HRESULT ProcessMessage(CVYRReportFile2T<FreeThreadedModel>* log, DWORD, DWORD,
                           IMailMsgProperties* message, DWORD) override
    {
        DWORD size = 0;
        message->GetContentSize(&size, nullptr);
        const std::string mark = "\r\n[processed by the test engine]\r\n";
        DWORD written = 0;
        message->WriteContent(size, static_cast<DWORD>(mark.size()), &written,
                              reinterpret_cast<const BYTE*>(mark.data()), nullptr);
        message->Commit(nullptr);
        char subject[256] = {};
        message->GetStringA(0x1021, sizeof subject, subject);
        if (const char* crash = std::getenv("VYR_TEST_ENGINE_CRASH_ON");
            crash != nullptr && *crash != '\0' && std::strstr(subject, crash) != nullptr)
            raise(SIGKILL);
        log->InfoFormat("\tTest engine processed \"%s\", processor %ld.", subject, g_processors.load());
        if (const char* meet = std::getenv("VYR_TEST_ENGINE_MEET"))
            log->InfoFormat("\tTest engine %s with \"%s\".",
                            MeetTheOthers(std::atol(meet)) ? "met the others" : "was alone", subject);
        return S_OK;
    }
};
} // namespace

#ifndef VYR_TEST_ENGINE_NO_EXPORT
extern "C" __attribute__((visibility("default"))) HRESULT GetProcessor(ISMTPSinkProcessor** processor)
{
#ifdef VYR_TEST_ENGINE_NULL
    *processor = nullptr;
#else
    ++g_processors;
    *processor = new CTestProcessor();
    (*processor)->AddRef();
#endif
    return S_OK;
}
#endif

// How many processors this load has handed out, for the cache tests.
extern "C" __attribute__((visibility("default"))) long TestEngineProcessorCount()
{
    return g_processors.load();
}
