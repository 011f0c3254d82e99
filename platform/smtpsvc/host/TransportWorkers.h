#pragma once
// The threads that take messages through the post-categorize event. Each has a transport of its
// own, and so its own sink objects: a kept sink serialises its calls, so one shared sink object
// would let only one message through at a time.

#include "platform/smtpsvc/MessageTransport.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CTransportWorkers
{
public:
    explicit CTransportWorkers(unsigned threads);
    // Finishes the messages handed in, then ends the threads.
    ~CTransportWorkers();
    CTransportWorkers(const CTransportWorkers&) = delete;
    CTransportWorkers& operator=(const CTransportWorkers&) = delete;

    // CMessageTransport::Transport on the next free worker; waits for it. The content is taken
    // over and given back as it goes on: as the sinks left it, or as it came when the service
    // cannot take it. False when the worker failed: the content is lost then, and problems say why.
    bool Transport(std::string& content, const CPickupEnvelope& envelope, std::vector<std::string>& problems);

private:
    struct Job
    {
        std::string* content;
        const CPickupEnvelope* envelope;
        std::vector<std::string>* problems;
        bool transported = false;
        bool done = false;
        // Only the waiting client is woken when its job is done.
        std::condition_variable finished;
    };

    void WorkerLoop();
    static void Run(CMessageTransport& transport, Job& job);

    std::mutex m_lock;
    std::condition_variable m_jobAvailable;
    std::deque<Job*> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};
