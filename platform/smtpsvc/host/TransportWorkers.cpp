#include "platform/smtpsvc/host/TransportWorkers.h"

#include <exception>

CTransportWorkers::CTransportWorkers(unsigned threads)
{
    for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i)
        m_workers.emplace_back([this] { WorkerLoop(); });
}

CTransportWorkers::~CTransportWorkers()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_jobAvailable.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

bool CTransportWorkers::Transport(std::string& content, const CPickupEnvelope& envelope,
                                  std::vector<std::string>& problems)
{
    Job job{&content, &envelope, &problems, false, false, {}};
    std::unique_lock lock(m_lock);
    m_queue.push_back(&job);
    m_jobAvailable.notify_one();
    job.finished.wait(lock, [&job] { return job.done; });
    return job.transported;
}

void CTransportWorkers::Run(CMessageTransport& transport, Job& job)
{
    try
    {
        job.transported = true;
        if (!CMessageTransport::Takes(job.content->size(), *job.problems))
            return; // passed on as it came
        std::string result;
        transport.Transport(std::move(*job.content), *job.envelope, result, *job.problems);
        *job.content = std::move(result);
    }
    catch (const std::exception& exception)
    {
        job.problems->push_back(std::string("the message could not be transported: ") + exception.what());
        job.transported = false;
    }
}

void CTransportWorkers::WorkerLoop()
{
    // Created on the worker's own thread, so its sinks are its own.
    CMessageTransport transport;
    for (;;)
    {
        Job* job = nullptr;
        {
            std::unique_lock lock(m_lock);
            m_jobAvailable.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            job = m_queue.front();
            m_queue.pop_front();
        }
        Run(transport, *job);
        std::lock_guard lock(m_lock);
        job->done = true;
        // Under the lock: the job, and its condition with it, ends as soon as its client sees it done.
        job->finished.notify_one();
    }
}
