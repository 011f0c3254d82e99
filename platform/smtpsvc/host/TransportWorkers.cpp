#include "platform/smtpsvc/host/TransportWorkers.h"

#include "platform/smtpsvc/host/FreedMemory.h"

#include <exception>
#include <utility>

CTransportWorkers::CTransportWorkers(unsigned threads)
{
    CFreedMemory::KeepForReuse();
    for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i)
        m_workers.emplace_back([this] { WorkerLoop(); });
}

CTransportWorkers::~CTransportWorkers()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        for (Idle* idle : m_idle)
            idle->wake.notify_one();
    }
    for (std::thread& worker : m_workers)
        worker.join();
}

bool CTransportWorkers::Transport(std::string& content, const CPickupEnvelope& envelope,
                                  std::vector<std::string>& problems, std::string* room)
{
    Job job{&content, &envelope, &problems, room, false, false, {}};
    std::unique_lock lock(m_lock);
    m_lastActivity = std::chrono::steady_clock::now();
    // The worker that became idle last takes the job: its memory and caches are still warm, and
    // the workers that a light load does not need stay idle.
    if (m_idle.empty())
        m_queue.push_back(&job);
    else
    {
        Idle* idle = m_idle.back();
        m_idle.pop_back();
        idle->job = &job;
        idle->wake.notify_one();
    }
    job.finished.wait(lock, [&job] { return job.done; });
    return job.transported;
}

void CTransportWorkers::OweMemory()
{
    std::lock_guard lock(m_lock);
    m_lastActivity = std::chrono::steady_clock::now();
    m_memoryOwed = true;
    // Whichever worker made the message holds its memory now; a worker that owes nothing trims
    // at little cost.
    for (Idle* worker : m_everyWorker)
        worker->ownMemoryOwed = true;
    // An idle worker waits without a time limit until it hears of the debt.
    for (Idle* idle : m_idle)
        idle->wake.notify_one();
}

void CTransportWorkers::WaitOwingMemory(std::unique_lock<std::mutex>& lock, Idle& idle)
{
    const auto handed = [this, &idle] { return idle.job != nullptr || m_stopping; };
    // While other workers run, a worker looks again now and then: the last of them to end may
    // itself owe nothing, and wakes no one.
    if (m_running > 0)
    {
        idle.wake.wait_for(lock, CFreedMemory::kIdleBeforeGivingBack, handed);
        return;
    }
    const auto quiet = [this] { return m_lastActivity + CFreedMemory::kIdleBeforeGivingBack; };
    if (!idle.wake.wait_until(lock, quiet(), handed) && m_running == 0 &&
        std::chrono::steady_clock::now() >= quiet())
        GiveBackMemory(lock, idle);
}

void CTransportWorkers::GiveBackMemory(std::unique_lock<std::mutex>& lock, Idle& idle)
{
    const bool heaps = std::exchange(m_memoryOwed, false);
    if (!std::exchange(idle.ownMemoryOwed, false) && !heaps)
        return; // another worker gave back the heaps' pages while this one waited
    lock.unlock();
    // Giving back the pages inside every heap is left to one worker: the others give back only
    // the top of their own, which no other thread can.
    if (heaps)
        CFreedMemory::GiveBack();
    else
        CFreedMemory::GiveBackOwnHeap();
    lock.lock();
}

void CTransportWorkers::Run(CMessageTransport& transport, Job& job)
{
    try
    {
        job.transported = true;
        if (!CMessageTransport::Takes(job.content->size(), *job.problems))
            return; // passed on as it came
        std::string result;
        const char* received = job.content->data();
        // A service fault leaves the content as it came; the client tries again later.
        if (transport.Transport(*job.content, *job.envelope, result, *job.problems) !=
            CMessageTransport::Result::Transported)
        {
            job.transported = false;
            return;
        }
        HandOver(result, job, received);
    }
    catch (const std::exception& exception)
    {
        job.problems->push_back(std::string("the message could not be transported: ") + exception.what());
        job.transported = false;
    }
}

void CTransportWorkers::HandOver(std::string& result, Job& job, const char* received)
{
    // A large message written anew lies in this worker's heap, and would stay there until the
    // client's next hop took it. Meanwhile this worker takes other clients' messages, whose
    // results then outgrow the heap: glibc adds a heap for them and drops it once it is free, so
    // each such message faults its pages in afresh, the more often the more clients there are. A
    // copy into the room that the client made in its own heap costs less, and leaves this
    // worker's heap free for the next message at once. An unchanged message is the client's own
    // buffer already.
    std::string* room = job.room;
    if (room == nullptr || result.size() < CFreedMemory::kLargeMessage || result.size() > room->capacity() ||
        result.data() == received)
    {
        *job.content = std::move(result);
        return;
    }
    room->assign(result);
    *job.content = std::move(*room);
    std::string().swap(result);
}

CTransportWorkers::Job* CTransportWorkers::NextJob(std::unique_lock<std::mutex>& lock, Idle& idle)
{
    if (!m_queue.empty())
    {
        Job* job = m_queue.front();
        m_queue.pop_front();
        ++m_running;
        return job;
    }
    if (m_stopping)
        return nullptr;
    m_idle.push_back(&idle);
    const auto handed = [this, &idle] { return idle.job != nullptr || m_stopping; };
    while (!handed())
    {
        if (!idle.ownMemoryOwed && !m_memoryOwed)
            idle.wake.wait(lock, [&] { return handed() || idle.ownMemoryOwed || m_memoryOwed; });
        else
            WaitOwingMemory(lock, idle);
    }
    if (idle.job == nullptr)
        std::erase(m_idle, &idle);
    else
        ++m_running;
    return std::exchange(idle.job, nullptr);
}

void CTransportWorkers::WorkerLoop()
{
    // Created on the worker's own thread, so its sinks are its own.
    CMessageTransport transport;
    Idle idle;
    std::unique_lock lock(m_lock);
    m_everyWorker.push_back(&idle);
    while (Job* job = NextJob(lock, idle))
    {
        const bool large = job->content->size() >= CFreedMemory::kLargeMessage;
        lock.unlock();
        Run(transport, *job);
        lock.lock();
        --m_running;
        m_lastActivity = std::chrono::steady_clock::now();
        idle.ownMemoryOwed = idle.ownMemoryOwed || large;
        m_memoryOwed = m_memoryOwed || large;
        job->done = true;
        // Under the lock: the job, and its condition with it, ends as soon as its client sees it done.
        job->finished.notify_one();
    }
    std::erase(m_everyWorker, &idle);
}
