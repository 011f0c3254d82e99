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
                                  std::vector<std::string>& problems)
{
    Job job{&content, &envelope, &problems, false, false, {}};
    std::unique_lock lock(m_lock);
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
    m_memoryOwed = true;
    // Whichever worker made the message holds its memory now; a worker that owes nothing trims
    // at little cost.
    for (Idle* worker : m_everyWorker)
        worker->ownMemoryOwed = true;
    // An idle worker waits without a time limit until it hears of the debt.
    for (Idle* idle : m_idle)
        idle->wake.notify_one();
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
        // A service fault leaves the content as it came; the client tries again later.
        if (transport.Transport(*job.content, *job.envelope, result, *job.problems) !=
            CMessageTransport::Result::Transported)
        {
            job.transported = false;
            return;
        }
        *job.content = std::move(result);
    }
    catch (const std::exception& exception)
    {
        job.problems->push_back(std::string("the message could not be transported: ") + exception.what());
        job.transported = false;
    }
}

CTransportWorkers::Job* CTransportWorkers::NextJob(std::unique_lock<std::mutex>& lock, Idle& idle)
{
    if (!m_queue.empty())
    {
        Job* job = m_queue.front();
        m_queue.pop_front();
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
        else if (!idle.wake.wait_for(lock, CFreedMemory::kIdleBeforeGivingBack, handed))
            GiveBackMemory(lock, idle);
    }
    if (idle.job == nullptr)
        std::erase(m_idle, &idle);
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
        idle.ownMemoryOwed = idle.ownMemoryOwed || large;
        m_memoryOwed = m_memoryOwed || large;
        job->done = true;
        // Under the lock: the job, and its condition with it, ends as soon as its client sees it done.
        job->finished.notify_one();
    }
    std::erase(m_everyWorker, &idle);
}
