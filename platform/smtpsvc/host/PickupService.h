#pragma once
// The service's Pickup folder: every message file in it goes through the service into the Drop
// folder. A file is taken once it has settled (CSettleTracker) by moving it into the claims
// (CPickupClaims); its result is written to Drop under a pending name, the claim is marked done,
// the result is published under its final name, and only then is the claim removed
// (CDropFolder). A process killed at any moment leaves each message in Pickup (claimed or not)
// or published, and the next start publishes it exactly once. A file that cannot be taken is
// moved back to its name in Pickup with an error: for a fault of its content it stays until it
// changes, after an input or output failure it is tried again later (CPickupFailures). The claims
// in hand when a run stopped are served first at the next start, one at a time; one that stopped
// three runs while it was read or in the sinks is set aside in Badmail (CBadmailFolder).
//
// One process serves a Pickup folder at a time (CPickupLock); several worker threads process its
// files, each through its own transport and so its own sink objects: a sink serialises its calls,
// and one shared by every worker would let only one message through at a time. A worker writes
// its result and goes on with the next message; finisher threads wait for the disk, mark the
// claim done, publish the result and remove the claim, in the same order as a worker would.

#include "platform/smtpsvc/MessageTransport.h"
#include "platform/smtpsvc/host/BadmailFolder.h"
#include "platform/smtpsvc/host/DropFolder.h"
#include "platform/smtpsvc/host/FreedMemory.h"
#include "platform/smtpsvc/host/OversizePolicy.h"
#include "platform/smtpsvc/host/PickupClaims.h"
#include "platform/smtpsvc/host/PickupFailures.h"
#include "platform/smtpsvc/host/PickupLock.h"
#include "platform/smtpsvc/host/SettleTracker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

class CPickupService
{
public:
    struct Settings
    {
        std::string pickupFolder;
        std::string dropFolder;
        std::string badmailFolder;
        unsigned threads = 1;
        std::chrono::milliseconds settle{2000};
        std::chrono::milliseconds interval{500};
    };
    struct Counts
    {
        std::size_t delivered = 0;
        std::size_t failed = 0;   // files that could not be served and stay in Pickup
        std::size_t left = 0;     // messages in Pickup and its claims at the end
        std::size_t setAside = 0; // messages moved to Badmail
    };
    // Receives the lines to report (errors and warnings), from any worker thread.
    using Reporter = std::function<void(const std::string& line)>;

    CPickupService(Settings settings, Reporter reporter);
    ~CPickupService();
    CPickupService(const CPickupService&) = delete;
    CPickupService& operator=(const CPickupService&) = delete;

    // Takes the folder's lock and prepares the folders. 0, or the errno with error set.
    int Open(std::string& error);

    // Finishes what a stopped run left, then serves the files now in Pickup as they settle, and
    // returns when they are done, or after the messages in hand once stop is set.
    Counts RunOnce(const std::atomic<bool>& stop);
    // Serves new files as they arrive until stop is set, looking every interval.
    Counts Watch(const std::atomic<bool>& stop);

private:
    using Clock = std::chrono::steady_clock;
    struct Job
    {
        std::string key;            // in the pending set
        bool leftover = false;      // a claim that an earlier run left
        std::string name;           // the file's name in Pickup
        CPickupClaims::Claim claim; // with leftover
    };
    // A result placed in Drop whose claim is removed once the new name is on the disk.
    struct Placed
    {
        CPickupClaims::Claim claim;
        CFolderSync::Ticket ticket = 0;
    };
    // A result written to Drop, handed to the finishers with its job.
    struct Written
    {
        std::string key;
        CPickupClaims::Claim claim;
        CDropFolder::Pending pending;
    };
    // Kept by each worker from message to message: its sinks stay loaded and the buffers' memory
    // is reused, until a large message has passed and the worker finds no more work.
    struct Worker
    {
        CMessageTransport transport;
        std::string file;
        std::string result;
        std::vector<std::string> problems;
        CFreedMemory memory;
        std::vector<Placed> placed;
        Written written; // with Outcome::Written

        void GiveBackIfOwed();
    };
    enum class Outcome
    {
        Delivered,
        Failed,
        SetAside,
        Gone,
        Written, // the result is written, and its job is the finishers' now
    };

    int CheckFoldersDiffer(std::string& error) const;
    void StartWorkers(const std::atomic<bool>& stop);
    void StopWorkers();
    void WorkerLoop();
    void FinisherLoop();
    void HandOver(Written written, std::vector<Placed>& placed);
    // Makes the written result durable, publishes it and ends its job.
    void FinishWritten(Written& written, std::vector<Placed>& placed);
    // Counts the job's outcome and lets its key go; true when no job is queued.
    bool EndJob(const std::string& key, Outcome outcome);
    void Enqueue(Job job);
    void WaitUntilIdle(const std::atomic<bool>& stop);
    bool SleepUnlessStopped(Clock::duration time, const std::atomic<bool>& stop) const;
    struct Leftovers
    {
        std::vector<CPickupClaims::Claim> claims;
        std::vector<std::string> doneIds;
    };
    Leftovers ListLeftovers() const;
    void TakeUp(const Leftovers& leftovers, const std::atomic<bool>& stop);
    Counts Finish(const std::atomic<bool>& stop);
    std::size_t CountLeft() const;
    // Queues the settled files of Pickup (of only, when given) that are not queued or to be
    // left alone; returns how many are still settling.
    std::size_t Scan(const std::set<std::string>* only);
    std::set<std::string> MessageFileNames() const;

    Outcome Process(const Job& job, Worker& worker);
    Outcome ProcessLeftover(CPickupClaims::Claim claim, Worker& worker);
    Outcome Serve(CPickupClaims::Claim claim, Worker& worker);
    Outcome ServeOversize(CPickupClaims::Claim& claim, int fd, const struct stat& info, mode_t mode,
                          const COversizePolicy& oversize, Worker& worker);
    // A message above the maximum size is sent on unchanged by writeUnchanged, or refused.
    Outcome PassOnOrRefuse(CPickupClaims::Claim& claim, std::size_t size, const COversizePolicy& oversize,
                           const std::function<int()>& writeUnchanged, Worker& worker);
    void ClearSuspicion(CPickupClaims::Claim& claim);
    Outcome Publish(const CPickupClaims::Claim& claim, int writeError, std::vector<Placed>& placed);
    Outcome FinishDone(const CPickupClaims::Claim& claim, std::vector<Placed>& placed);
    // Removes the claims of the placed results that are on the disk; with wait, flushes Drop for
    // those that are not yet.
    void RemovePlacedClaims(std::vector<Placed>& placed, bool wait);
    void RemoveClaim(const CPickupClaims::Claim& claim);
    Outcome SetAside(const CPickupClaims::Claim& claim);
    Outcome ContentFault(const CPickupClaims::Claim& claim, const std::string& why);
    Outcome TransientFault(const CPickupClaims::Claim& claim, const std::string& why);
    bool MoveBack(const CPickupClaims::Claim& claim, std::string& leftAs);
    void Report(const std::string& line);

    Settings m_settings;
    Reporter m_reporter;
    CPickupLock m_folderLock;
    CPickupClaims m_claims;
    CDropFolder m_drop;
    CBadmailFolder m_badmail;
    CSettleTracker m_settle; // of the scanning thread only

    std::mutex m_lock;
    std::condition_variable m_workAvailable;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    std::set<std::string> m_pending; // keys of the jobs queued or in progress
    std::size_t m_busy = 0;
    bool m_stopping = false;
    const std::atomic<bool>* m_stop = nullptr;
    CPickupFailures m_failures;
    Counts m_counts;
    std::vector<std::thread> m_workers;
    std::size_t m_idleWorkers = 0;
    // Results written by the workers whose durable steps are still to be done.
    std::deque<Written> m_written;
    std::condition_variable m_writtenAvailable;
    std::condition_variable m_writtenRoom;
    bool m_finishersStopping = false;
    std::size_t m_idleFinishers = 0;
    std::vector<std::thread> m_finishers;
    std::mutex m_reportLock;
};
