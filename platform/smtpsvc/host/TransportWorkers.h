#pragma once
// The threads that take messages through the post-categorize event. Each has a transport of its
// own, and so its own sink objects: a kept sink serialises its calls, so one shared sink object
// would let only one message through at a time.

#include "platform/smtpsvc/MessageTransport.h"

#include <chrono>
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
    // room, when given, is a buffer the caller made in its own thread: a large result that fits
    // in it is copied there and goes on in it (see Run).
    bool Transport(std::string& content, const CPickupEnvelope& envelope, std::vector<std::string>& problems,
                   std::string* room = nullptr);
    // A large message was freed outside the workers (a session held it until the next hop took
    // it, and freed it into the heap of the worker that made it): its memory is given back once
    // the workers stand idle.
    void OweMemory();

private:
    struct Job
    {
        std::string* content;
        const CPickupEnvelope* envelope;
        std::vector<std::string>* problems;
        std::string* room;
        bool transported = false;
        bool done = false;
        // Only the waiting client is woken when its job is done.
        std::condition_variable finished;
    };

    // A worker that waits for a job handed to it alone.
    struct Idle
    {
        std::condition_variable wake;
        Job* job = nullptr;
        // A large message passed through the worker's own heap since it last gave it back.
        bool ownMemoryOwed = false;
    };

    void WorkerLoop();
    // The next job of a worker: one that waits in the queue, or else one handed to it while it
    // waits idle; none when the workers stop.
    Job* NextJob(std::unique_lock<std::mutex>& lock, Idle& idle);
    static void Run(CMessageTransport& transport, Job& job);
    // Hands the result to the job's content, in the job's room where it fits.
    static void HandOver(std::string& result, Job& job, const char* received);
    // For an idle worker that owes memory: waits for a job, and gives the memory back once the
    // workers stood idle for a while. The lock is released while it gives back.
    void WaitOwingMemory(std::unique_lock<std::mutex>& lock, Idle& idle);
    void GiveBackMemory(std::unique_lock<std::mutex>& lock, Idle& idle);

    std::mutex m_lock;
    std::deque<Job*> m_queue;  // jobs that found no idle worker
    std::vector<Idle*> m_idle; // the worker idle for the shortest time last
    std::vector<Idle*> m_everyWorker;
    // Memory is given back only once no job ran for a while: a trim while messages flow would
    // have the workers fault the same pages in again.
    unsigned m_running = 0;
    std::chrono::steady_clock::time_point m_lastActivity;
    bool m_stopping = false;
    // A large message passed since the free pages inside the heaps were last given back.
    bool m_memoryOwed = false;
    std::vector<std::thread> m_workers;
};
