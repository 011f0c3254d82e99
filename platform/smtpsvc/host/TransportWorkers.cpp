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

bool CTransportWorkers::Transport(const std::string& content, const CPickupEnvelope& envelope,
                                  std::string& result, std::vector<std::string>& problems)
{
    Job job{&content, &envelope, &result, &problems};
    std::unique_lock lock(m_lock);
    m_queue.push_back(&job);
    m_jobAvailable.notify_one();
    m_jobDone.wait(lock, [&job] { return job.done; });
    return job.transported;
}

void CTransportWorkers::Run(CMessageTransport& transport, Job& job)
{
    try
    {
        job.transported = transport.Transport(*job.content, *job.envelope, *job.result, *job.problems);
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
        {
            std::lock_guard lock(m_lock);
            job->done = true;
        }
        m_jobDone.notify_all();
    }
}
