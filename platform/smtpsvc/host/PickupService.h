#pragma once
// The service's Pickup folder: every message file in it goes through the service into the Drop
// folder. A file is claimed by moving it into Pickup/.claimed under a new identifier; its result
// is written to Drop/.tmp-*, flushed, renamed to Drop/<identifier>.eml and the folder flushed;
// only then is the claim removed. A process killed at any moment leaves each message either in
// Pickup (claimed or not) or in Drop, never both after the next start: a claim whose result is
// already in Drop is only removed. A file that cannot be taken (unreadable, no envelope, Drop not
// writable, disk full) is moved back to its name in Pickup with an error and left there.
//
// One process serves a Pickup folder at a time (a lock file in it); several worker threads
// process its files.

#include "platform/smtpsvc/MessageTransport.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class CPickupService
{
public:
    struct Counts
    {
        std::size_t delivered = 0;
        std::size_t failed = 0;
    };
    // Receives the lines to report (errors and warnings), from any worker thread.
    using Reporter = std::function<void(const std::string& line)>;

    CPickupService(CMessageTransport& transport, std::string pickupFolder, std::string dropFolder,
                   unsigned threads, Reporter reporter);
    ~CPickupService();
    CPickupService(const CPickupService&) = delete;
    CPickupService& operator=(const CPickupService&) = delete;

    // Takes the folder's lock and prepares the folders. 0, or the errno with error set.
    int Open(std::string& error);

    // Finishes the claims that a killed run left, then serves every file now in Pickup, and
    // returns when all are done.
    Counts RunOnce();
    // Serves new files as they arrive until stop is set, looking every intervalMs.
    Counts Watch(const std::atomic<bool>& stop, unsigned intervalMs);

private:
    struct Job
    {
        std::string name; // the file's name in Pickup, or the claim's name in .claimed
        bool claimed;     // a claim left by an earlier run
    };
    struct FailedFile
    {
        ino_t inode;
        off_t size;
        long long mtimeNs;
    };

    void StartWorkers();
    void StopWorkers();
    void WorkerLoop();
    void Enqueue(Job job);
    void WaitUntilIdle();
    // Queues the files of Pickup that are not queued or known to fail unchanged, and with
    // withClaims first the claims in .claimed that an earlier run left.
    void Scan(bool withClaims);

    enum class Outcome
    {
        Delivered,
        Failed,
        Gone,
    };
    Outcome Process(const Job& job);
    Outcome ProcessClaim(const std::string& claimName, const std::string& originalName);
    void MoveBack(const std::string& claimName, const std::string& originalName);
    std::string NewIdentifier();
    void Report(const std::string& line);

    CMessageTransport& m_transport;
    std::string m_pickup;
    std::string m_drop;
    std::string m_claims;
    unsigned m_threads;
    Reporter m_reporter;
    int m_lockFd = -1;

    std::mutex m_lock;
    std::condition_variable m_workAvailable;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    std::set<std::string> m_pending; // queued or in progress, by Pickup or claim name
    std::size_t m_busy = 0;
    bool m_stopping = false;
    std::map<std::string, FailedFile> m_failed;
    Counts m_counts;
    std::vector<std::thread> m_workers;
    std::atomic<unsigned long> m_sequence{0};
    std::mutex m_reportLock;
};
