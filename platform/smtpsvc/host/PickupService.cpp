#include "platform/smtpsvc/host/PickupService.h"

#include "platform/smtpsvc/DurableFile.h"
#include "platform/smtpsvc/host/FreedMemory.h"
#include "platform/smtpsvc/host/LineEnds.h"
#include "platform/smtpsvc/host/MemoryPages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace
{
// Leaves room in a file name for the claim's identifier before the original name.
constexpr std::size_t kMaxOriginalName = 200;
// Runs that may begin a message before it is set aside: a message that stopped the process (for
// example by taking all its memory) three times would stop it for ever.
constexpr unsigned kMaxAttempts = 3;
// Results are for the service account and its group, and never wider than the file that came in.
constexpr mode_t kResultMode = 0640;
// The part of a file read to find the end of its envelope before deciding on its size.
constexpr std::size_t kEnvelopeReadLimit = 1 << 20;
// How long a one-shot run waits, beyond the settle time, for files that are still being written.
constexpr std::chrono::seconds kOneShotSettleWait{30};
constexpr std::chrono::milliseconds kOneShotRescan{100};
// The second look at files that the first found older than the settle time: they are whole unless
// they change between the two looks, and the run's workers wait for it.
constexpr std::chrono::milliseconds kOneShotFirstRescan{10};
constexpr std::chrono::milliseconds kStopPoll{50};
constexpr const char* kClaimKeyPrefix = "claim:";
// Finishers per worker: each mostly waits for the disk, and the more flushes run at once, the
// more of them the file system joins into one.
constexpr unsigned kFinishersPerWorker = 2;
// Written results per worker that may wait for a finisher: each holds an open file, and a worker
// that is far ahead of the disk waits rather than hold more.
constexpr std::size_t kWrittenPerWorker = 4;

// Below this a message's buffer comes from memory the worker used before.
constexpr std::size_t kPopulatedRead = 256 * 1024;

// Makes room for a file of size bytes, its pages brought in at once: a large message's buffer is
// mostly new memory, as it goes on with the message into the sinks.
void ReserveInMemory(std::string& buffer, std::size_t size)
{
    buffer.clear();
    buffer.reserve(size);
    if (size >= kPopulatedRead)
        CMemoryPages::BringIn(buffer.data(), size);
}

// A thread that the system refuses (too many threads, too little memory) is left out, and the
// work goes on with those there are; false then.
template <class TRun> bool StartThread(std::vector<std::thread>& threads, TRun run)
{
    try
    {
        threads.emplace_back(std::move(run));
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

// The envelope's lines end as the message's lines do, so the result never mixes both.
std::string EnvelopeLines(const CPickupEnvelope& envelope, bool bareLf)
{
    return bareLf ? CLineEnds::ToLf(envelope.Lines()) : envelope.Lines();
}

// Where the message starts after the envelope, found in the first part of a large file, and
// whether its lines end in LF alone; false when the envelope is bad, or does not end within that
// part.
bool FindEnvelopeEnd(int fd, off_t size, CPickupEnvelope& envelope, std::size_t& offset, bool& bareLf,
                     std::string& error)
{
    std::string head(std::min<std::size_t>(static_cast<std::size_t>(size), kEnvelopeReadLimit), '\0');
    const ssize_t count = pread(fd, head.data(), head.size(), 0);
    if (count < 0)
        return false;
    head.resize(static_cast<std::size_t>(count));
    std::string content;
    if (!CPickupEnvelope::Split(head, envelope, content, error))
        return false;
    offset = head.size() - content.size();
    bareLf = CLineEnds::UsesBareLf(content);
    // The envelope's last line must be followed by a whole line of the message.
    return head.find('\n', offset) != std::string::npos;
}
} // namespace

CPickupService::CPickupService(Settings settings, Reporter reporter)
    : m_settings(std::move(settings)), m_reporter(std::move(reporter)), m_claims(m_settings.pickupFolder),
      m_drop(m_settings.dropFolder), m_badmail(m_settings.badmailFolder), m_settle(m_settings.settle)
{
    m_settings.threads = std::max(1u, m_settings.threads);
}

CPickupService::~CPickupService()
{
    StopWorkers();
}

int CPickupService::Open(std::string& error)
{
    if (const int result = MakeFolders(m_settings.pickupFolder, 0750); result != 0)
    {
        error = "cannot create the folder " + m_settings.pickupFolder + ": " + ErrnoText(result);
        return result;
    }
    if (const int result = m_drop.Open(error); result != 0)
        return result;
    if (const int result = CheckFoldersDiffer(error); result != 0)
        return result;
    if (const int result = m_folderLock.Acquire(m_settings.pickupFolder, error); result != 0)
        return result;
    if (const int result = m_claims.Open(error); result != 0)
        return result;
    if (const int result = m_badmail.Open(error); result != 0)
        return result;
    CFreedMemory::KeepForReuse();
    return 0;
}

// A result placed in the Pickup folder would be served again and again, each time with one more
// disclaimer.
int CPickupService::CheckFoldersDiffer(std::string& error) const
{
    struct stat pickup
    {
    }, drop{}, badmail{};
    if (stat(m_settings.pickupFolder.c_str(), &pickup) != 0 ||
        stat(m_settings.dropFolder.c_str(), &drop) != 0)
    {
        const int result = errno;
        error = "cannot examine the folders: " + ErrnoText(result);
        return result;
    }
    const bool hasBadmail = stat(m_settings.badmailFolder.c_str(), &badmail) == 0;
    const auto same = [](const struct stat& a, const struct stat& b)
    { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; };
    if (same(pickup, drop) || (hasBadmail && (same(badmail, pickup) || same(badmail, drop))))
    {
        error = "the Pickup folder " + m_settings.pickupFolder + ", the Drop folder " +
                m_settings.dropFolder + " and the Badmail folder " + m_settings.badmailFolder +
                " must be different folders";
        return EINVAL;
    }
    return 0;
}

void CPickupService::Report(const std::string& line)
{
    std::lock_guard lock(m_reportLock);
    if (m_reporter)
        m_reporter(line);
}

void CPickupService::StartWorkers(const std::atomic<bool>& stop)
{
    std::lock_guard lock(m_lock);
    m_stopping = false;
    m_finishersStopping = false;
    m_stop = &stop;
}

void CPickupService::StopWorkers()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_workAvailable.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    // The results the workers wrote are finished, whatever stopped the run: their messages are
    // in hand.
    {
        std::lock_guard lock(m_lock);
        m_finishersStopping = true;
    }
    m_writtenAvailable.notify_all();
    for (std::thread& finisher : m_finishers)
        finisher.join();
    m_finishers.clear();
    // Files queued but not claimed stay in Pickup for the next run.
    std::lock_guard lock(m_lock);
    m_queue.clear();
    m_pending.clear();
}

void CPickupService::WorkerLoop()
{
    // Created on the worker's own thread, so its sinks are its own.
    Worker worker;
    for (;;)
    {
        Job job;
        {
            std::unique_lock lock(m_lock);
            ++m_idleWorkers;
            m_workAvailable.wait(lock, [this] { return m_stopping || !m_queue.empty() || *m_stop; });
            --m_idleWorkers;
            if (m_queue.empty() || *m_stop)
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_busy;
        }
        const Outcome outcome = Process(job, worker);
        RemovePlacedClaims(worker.placed, false);
        bool noMoreWork = false;
        if (outcome == Outcome::Written)
        {
            worker.written.key = job.key;
            HandOver(std::move(worker.written), worker.placed);
            std::lock_guard lock(m_lock);
            noMoreWork = m_queue.empty();
        }
        else
            noMoreWork = EndJob(job.key, outcome);
        if (noMoreWork)
        {
            RemovePlacedClaims(worker.placed, true);
            worker.GiveBackIfOwed();
        }
    }
    RemovePlacedClaims(worker.placed, true);
}

// Waits while the finishers have as many results in hand as they can take: a worker far ahead of
// the disk would only hold more files open. Finishers start as results wait for them, so a run
// with no work or little of it does not pay for threads it would not use.
// Without any finisher, the worker finishes its result itself.
void CPickupService::HandOver(Written written, std::vector<Placed>& placed)
{
    {
        std::unique_lock lock(m_lock);
        m_writtenRoom.wait(lock,
                           [this] { return m_written.size() < m_settings.threads * kWrittenPerWorker; });
        const bool wanted = m_written.size() >= m_idleFinishers &&
                            m_finishers.size() < m_settings.threads * kFinishersPerWorker;
        if (wanted && !StartThread(m_finishers, [this] { FinisherLoop(); }) && m_finishers.empty())
        {
            lock.unlock();
            FinishWritten(written, placed);
            return;
        }
        m_written.push_back(std::move(written));
    }
    m_writtenAvailable.notify_one();
}

void CPickupService::FinishWritten(Written& written, std::vector<Placed>& placed)
{
    const int error = m_drop.FinishPending(written.claim.id, written.pending);
    const Outcome outcome = Publish(written.claim, error, placed);
    RemovePlacedClaims(placed, false);
    EndJob(written.key, outcome);
}

void CPickupService::FinisherLoop()
{
    std::vector<Placed> placed;
    for (;;)
    {
        Written written;
        {
            std::unique_lock lock(m_lock);
            ++m_idleFinishers;
            m_writtenAvailable.wait(lock, [this] { return m_finishersStopping || !m_written.empty(); });
            --m_idleFinishers;
            if (m_written.empty())
                break;
            written = std::move(m_written.front());
            m_written.pop_front();
        }
        m_writtenRoom.notify_one();
        FinishWritten(written, placed);
        bool nothingWritten = false;
        {
            std::lock_guard lock(m_lock);
            nothingWritten = m_written.empty();
        }
        if (nothingWritten)
            RemovePlacedClaims(placed, true);
    }
    RemovePlacedClaims(placed, true);
}

bool CPickupService::EndJob(const std::string& key, Outcome outcome)
{
    bool noMoreWork = false;
    bool idle = false;
    {
        std::lock_guard lock(m_lock);
        --m_busy;
        m_pending.erase(key);
        if (outcome == Outcome::Delivered)
            ++m_counts.delivered;
        else if (outcome == Outcome::SetAside)
            ++m_counts.setAside;
        noMoreWork = m_queue.empty();
        idle = noMoreWork && m_busy == 0;
    }
    // Only the waiter for the end of the work listens; waking it for every message would cost a
    // thread switch each.
    if (idle)
        m_idle.notify_all();
    return noMoreWork;
}

// The buffers go first: memory they still hold cannot be given back.
void CPickupService::Worker::GiveBackIfOwed()
{
    if (!memory.IsOwed())
        return;
    std::string().swap(file);
    std::string().swap(result);
    memory.GiveBackIfOwed();
}

// Workers start as jobs wait for them, up to the number asked for: a run that finds nothing to do
// starts none, and loads no sinks.
void CPickupService::Enqueue(Job job)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_pending.insert(job.key).second)
            return;
        m_queue.push_back(std::move(job));
        // With no worker at all nothing would be served: the run fails as it starts.
        if (m_queue.size() > m_idleWorkers && m_workers.size() < m_settings.threads &&
            !StartThread(m_workers, [this] { WorkerLoop(); }) && m_workers.empty())
            m_workers.emplace_back([this] { WorkerLoop(); });
    }
    m_workAvailable.notify_one();
}

void CPickupService::WaitUntilIdle(const std::atomic<bool>& stop)
{
    std::unique_lock lock(m_lock);
    while (!m_idle.wait_for(lock, kStopPoll, [this] { return m_queue.empty() && m_busy == 0; }))
        if (stop)
            return; // the workers end after the messages in hand
}

bool CPickupService::SleepUnlessStopped(Clock::duration time, const std::atomic<bool>& stop) const
{
    const Clock::time_point end = Clock::now() + time;
    while (!stop && Clock::now() < end)
        std::this_thread::sleep_for(std::min<Clock::duration>(kStopPoll, end - Clock::now()));
    return !stop;
}

// What a run that was stopped by force left, listed before this run claims anything.
CPickupService::Leftovers CPickupService::ListLeftovers() const
{
    Leftovers leftovers;
    m_claims.ListLeftovers(leftovers.claims, leftovers.doneIds);
    return leftovers;
}

// Before anything else. A claim that is not done was in hand when the process stopped, and the
// stop may have been its doing (a crash, the memory it took): each such suspect is served alone,
// so that a message that stops the process again counts a run against itself only, and good
// mail is never set aside with it. The least tried go first: they are the likeliest to pass.
void CPickupService::TakeUp(const Leftovers& leftovers, const std::atomic<bool>& stop)
{
    std::vector<CPickupClaims::Claim> suspects;
    std::set<std::string> claimed;
    for (const CPickupClaims::Claim& claim : leftovers.claims)
    {
        claimed.insert(claim.id);
        if (claim.done || m_claims.IsDone(claim.id))
            Enqueue({kClaimKeyPrefix + claim.FileName(), true, claim.original, claim});
        else
            suspects.push_back(claim);
    }
    WaitUntilIdle(stop);
    std::sort(suspects.begin(), suspects.end(),
              [](const auto& a, const auto& b)
              { return std::tie(a.attempt, a.id) < std::tie(b.attempt, b.id); });
    for (const CPickupClaims::Claim& claim : suspects)
    {
        if (stop)
            break; // the rest stay claimed, untried, for the next start
        Enqueue({kClaimKeyPrefix + claim.FileName(), true, claim.original, claim});
        WaitUntilIdle(stop);
    }
    // A marker of an earlier version whose claim is gone: stopped after removing the claim, before
    // the marker.
    for (const std::string& id : leftovers.doneIds)
        if (claimed.count(id) == 0)
        {
            if (m_drop.HasPending(id) && m_drop.Publish(id) != 0)
                continue;
            m_claims.RemoveDone(id);
        }
}

std::set<std::string> CPickupService::MessageFileNames() const
{
    std::set<std::string> names;
    for (std::string& name : ListFolder(m_settings.pickupFolder))
        if (!name.empty() && name[0] != '.') // the service's own entries and files still being placed
            names.insert(std::move(name));
    return names;
}

std::size_t CPickupService::Scan(const std::set<std::string>* only)
{
    const Clock::time_point now = Clock::now();
    const std::set<std::string> present = MessageFileNames();
    std::size_t settling = 0;
    for (const std::string& name : present)
    {
        if (only != nullptr && only->count(name) == 0)
            continue;
        struct stat info
        {
        };
        if (lstat((m_settings.pickupFolder + "/" + name).c_str(), &info) != 0)
            continue;
        {
            std::lock_guard lock(m_lock);
            if (m_pending.count(name) != 0 || m_failures.ShouldSkip(name, info, now))
                continue;
        }
        if (!S_ISREG(info.st_mode) || name.size() > kMaxOriginalName)
        {
            // A link could make the service read any file into Drop; a long name leaves no room
            // for the claim's identifier.
            Report(name + ": " +
                   (S_ISREG(info.st_mode) ? "the file name is too long" : "not a regular file") +
                   "; left in Pickup");
            std::lock_guard lock(m_lock);
            m_failures.RememberContentFault(name, info);
            continue;
        }
        if (!m_settle.IsSettled(name, info, now))
        {
            ++settling;
            continue;
        }
        Enqueue({name, false, name, {}});
    }
    m_settle.KeepOnly(present);
    std::lock_guard lock(m_lock);
    // A file in hand is out of Pickup for the moment; its failures still count.
    std::set<std::string> known = present;
    known.insert(m_pending.begin(), m_pending.end());
    m_failures.KeepOnly(known);
    return settling;
}

CPickupService::Counts CPickupService::RunOnce(const std::atomic<bool>& stop)
{
    const Leftovers leftovers = ListLeftovers();
    StartWorkers(stop);
    // The files there now; those that arrive meanwhile are for the next run.
    const std::set<std::string> batch = MessageFileNames();
    TakeUp(leftovers, stop);
    const Clock::time_point giveUp = Clock::now() + m_settings.settle + kOneShotSettleWait;
    const auto rescan = std::min<Clock::duration>(m_settings.interval, kOneShotRescan);
    for (bool first = true; !stop; first = false)
    {
        const std::size_t settling = Scan(&batch);
        if (settling == 0)
            break;
        if (Clock::now() >= giveUp)
        {
            Report(std::to_string(settling) + " files are still being written; left in Pickup");
            break;
        }
        if (!SleepUnlessStopped(first ? std::min<Clock::duration>(rescan, kOneShotFirstRescan) : rescan,
                                stop))
            break;
    }
    return Finish(stop);
}

CPickupService::Counts CPickupService::Watch(const std::atomic<bool>& stop)
{
    const Leftovers leftovers = ListLeftovers();
    StartWorkers(stop);
    TakeUp(leftovers, stop);
    if (!stop)
        Scan(nullptr);
    while (SleepUnlessStopped(m_settings.interval, stop))
        Scan(nullptr);
    return Finish(stop);
}

CPickupService::Counts CPickupService::Finish(const std::atomic<bool>& stop)
{
    WaitUntilIdle(stop);
    StopWorkers();
    std::lock_guard lock(m_lock);
    m_counts.failed = m_failures.Count();
    m_counts.left = CountLeft();
    return m_counts;
}

// Counted in the folders, not from the work done: whatever stopped the run, this is what the next
// one finds.
std::size_t CPickupService::CountLeft() const
{
    return MessageFileNames().size() + ListLeftovers().claims.size();
}

CPickupService::Outcome CPickupService::Process(const Job& job, Worker& worker)
{
    if (job.leftover)
        return ProcessLeftover(job.claim, worker);
    CPickupClaims::Claim claim;
    if (const int error = m_claims.Take(job.name, claim); error != 0)
    {
        if (error == ENOENT)
            return Outcome::Gone; // taken away meanwhile
        Report(job.name + ": cannot be claimed: " + ErrnoText(error) + "; left in Pickup");
        std::lock_guard lock(m_lock);
        m_failures.ScheduleRetry(job.name, Clock::now());
        return Outcome::Failed;
    }
    return Serve(claim, worker);
}

CPickupService::Outcome CPickupService::ProcessLeftover(CPickupClaims::Claim claim, Worker& worker)
{
    if (claim.done || m_claims.IsDone(claim.id))
        return FinishDone(claim, worker.placed);
    if (m_drop.HasResult(claim.id))
    {
        // Published by an earlier version, which removed the claim after publishing.
        m_claims.Remove(claim);
        return Outcome::Delivered;
    }
    m_drop.RemovePending(claim.id);
    if (claim.attempt >= kMaxAttempts)
        return SetAside(claim);
    // The worker's sinks start before the try counts: a stop while they load is the service's
    // own start, which a slow machine stretches, and no doing of this message. Their problems
    // are said again with the message.
    std::vector<std::string> saidWithTheMessage;
    worker.transport.Event().CreateSinks(saidWithTheMessage);
    if (const int error = m_claims.CountAttempt(claim); error != 0)
    {
        Report(claim.original + ": the claim " + m_claims.PathOf(claim) +
               " cannot be renamed: " + ErrnoText(error) + "; left there");
        return Outcome::Failed;
    }
    return Serve(claim, worker);
}

CPickupService::Outcome CPickupService::Serve(CPickupClaims::Claim claim, Worker& worker)
{
    // Nothing else can write the claims folder, but the file was placed in Pickup by anyone: it
    // is opened without following a link or waiting on a FIFO, and examined as opened.
    const int fd = open(m_claims.PathOf(claim).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        if (error == ENOENT)
            return Outcome::Gone;
        return error == ELOOP ? ContentFault(claim, "not a regular file")
                              : TransientFault(claim, "cannot be read: " + ErrnoText(error));
    }
    struct FdCloser
    {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0)
        return TransientFault(claim, "cannot be read: " + ErrnoText(errno));
    if (!S_ISREG(info.st_mode))
        return ContentFault(claim, "not a regular file");
    worker.memory.Handled(static_cast<std::size_t>(info.st_size));
    const mode_t mode = kResultMode & info.st_mode;
    // Read for each message, so that a running service follows a changed setting.
    const COversizePolicy oversize = COversizePolicy::Read();
    if (info.st_size > static_cast<off_t>(oversize.limit))
        if (const Outcome outcome = ServeOversize(claim, fd, info, mode, oversize, worker);
            outcome != Outcome::Gone)
            return outcome;

    // Read in pieces into the room made for it: a buffer sized up front is filled with zeros
    // first, a second pass over all of a large message's memory.
    ReserveInMemory(worker.file, static_cast<std::size_t>(info.st_size));
    if (const int error = ReadOpenFile(fd, 0, worker.file); error != 0)
        return TransientFault(claim, "cannot be read: " + ErrnoText(error));
    CPickupEnvelope envelope;
    std::string content, envelopeError;
    if (!CPickupEnvelope::Split(std::move(worker.file), envelope, content, envelopeError))
        return ContentFault(claim, "not a message of the Pickup folder: " + envelopeError);

    // As submit does: the sinks work on CR LF, and the result goes out with the line ends the
    // message came with.
    const bool bareLf = CLineEnds::UsesBareLf(content);
    if (bareLf)
    {
        std::string crLf = CLineEnds::ToCrLf(content);
        // Only its CR LF form is above the size, the form in which the sinks would see it.
        if (crLf.size() > oversize.limit)
            return PassOnOrRefuse(
                claim, crLf.size(), oversize,
                [&] {
                    return m_drop.WritePending(claim.id, {EnvelopeLines(envelope, true), content}, mode);
                },
                worker);
        content = std::move(crLf);
    }
    worker.problems.clear();
    const CMessageTransport::Result transported =
        worker.transport.Transport(content, envelope, worker.result, worker.problems);
    for (const std::string& problem : worker.problems)
        Report(claim.original + ": " + problem);
    if (transported == CMessageTransport::Result::ServiceFault)
        return TransientFault(claim, "not transported: the service's state cannot be read");
    if (transported != CMessageTransport::Result::Transported)
        return ContentFault(claim, "not transported");
    ClearSuspicion(claim);
    if (bareLf)
        worker.result = CLineEnds::ToLf(worker.result);
    const std::string lines = EnvelopeLines(envelope, bareLf);
    if (const int error = m_drop.StartPending(claim.id, {lines, worker.result}, mode, worker.written.pending);
        error != 0)
        return Publish(claim, error, worker.placed);
    worker.written.claim = claim;
    return Outcome::Written;
}

// A message above the maximum size is sent on unchanged, copied file to file, or refused.
// Gone means that it is not above the size after all (a long envelope) and is served as usual.
CPickupService::Outcome CPickupService::ServeOversize(CPickupClaims::Claim& claim, int fd,
                                                      const struct stat& info, mode_t mode,
                                                      const COversizePolicy& oversize, Worker& worker)
{
    CPickupEnvelope envelope;
    std::size_t offset = 0;
    bool bareLf = false;
    std::string error;
    if (!FindEnvelopeEnd(fd, info.st_size, envelope, offset, bareLf, error))
        return Outcome::Gone;
    const off_t size = info.st_size - static_cast<off_t>(offset);
    if (size <= static_cast<off_t>(oversize.limit))
        return Outcome::Gone;
    return PassOnOrRefuse(
        claim, static_cast<std::size_t>(size), oversize,
        [&]
        {
            return m_drop.WritePendingCopy(claim.id, EnvelopeLines(envelope, bareLf), fd,
                                           static_cast<off_t>(offset), size, mode);
        },
        worker);
}

CPickupService::Outcome CPickupService::PassOnOrRefuse(CPickupClaims::Claim& claim, std::size_t size,
                                                       const COversizePolicy& oversize,
                                                       const std::function<int()>& writeUnchanged,
                                                       Worker& worker)
{
    const std::string what = std::to_string(size) + " bytes, more than the maximum message size of " +
                             std::to_string(oversize.limit) + " bytes";
    if (oversize.refuse)
        return ContentFault(claim, what + " (refused)");
    Report(claim.original + ": " + what + "; sent on unchanged");
    ClearSuspicion(claim);
    return Publish(claim, writeUnchanged(), worker.placed);
}

// A retried claim counts its run only while the message is read and in the sinks, where its
// content could stop the process. A stop while its result is written (a flush that waits on the
// disk) is none of its doing: a service stopped again and again from outside sets no good mail
// aside. Should the count stay, the message is only tried alone once more.
void CPickupService::ClearSuspicion(CPickupClaims::Claim& claim)
{
    if (claim.attempt > 1)
        m_claims.WithdrawAttempt(claim);
}

CPickupService::Outcome CPickupService::Publish(const CPickupClaims::Claim& claim, int writeError,
                                                std::vector<Placed>& placed)
{
    if (writeError != 0)
        return TransientFault(claim,
                              "cannot be written to " + m_drop.Folder() + ": " + ErrnoText(writeError));
    // Marked done first: from then on a restart publishes the pending result, or knows that it
    // was published, even when the next stage has already taken it out of Drop.
    CPickupClaims::Claim done = claim;
    if (const int error = m_claims.MarkDone(done); error != 0)
    {
        m_drop.RemovePending(claim.id);
        return TransientFault(claim,
                              "cannot be marked done in " + m_claims.Folder() + ": " + ErrnoText(error));
    }
    return FinishDone(done, placed);
}

// The claim goes only once the result's name is on the disk; the thread takes the next message
// meanwhile, and the flush of Drop that its result needs mostly covers this one too. Without a
// pending result, the result was placed by a run that may have stopped before its flush.
CPickupService::Outcome CPickupService::FinishDone(const CPickupClaims::Claim& claim,
                                                   std::vector<Placed>& placed)
{
    CFolderSync::Ticket ticket = m_drop.Shown();
    if (m_drop.HasPending(claim.id))
        if (const int error = m_drop.Place(claim.id, ticket); error != 0)
        {
            // The done claim and the pending result stay; the next start places the result.
            Report(claim.original + ": the result cannot be placed in " + m_drop.Folder() + ": " +
                   ErrnoText(error) + "; it is placed at the next start");
            if (!m_drop.HasPending(claim.id))
                return Outcome::Delivered;
            std::lock_guard lock(m_lock);
            m_failures.ScheduleRetry(claim.original, Clock::now());
            return Outcome::Failed;
        }
    placed.push_back({claim, ticket});
    std::lock_guard lock(m_lock);
    m_failures.Forget(claim.original);
    return Outcome::Delivered;
}

void CPickupService::RemovePlacedClaims(std::vector<Placed>& placed, bool wait)
{
    std::size_t kept = 0;
    for (Placed& result : placed)
    {
        int error = 0;
        if (wait)
            error = m_drop.Flush(result.ticket);
        else if (!m_drop.HasFlushed(result.ticket, error))
        {
            Placed& keep = placed[kept++];
            if (&keep != &result)
                keep = std::move(result);
            continue;
        }
        if (error == 0)
            RemoveClaim(result.claim);
        else
            // The next start finds the done claim and removes it once Drop is flushed.
            Report(result.claim.original + ": the result placed in " + m_drop.Folder() +
                   " cannot be flushed to the disk: " + ErrnoText(error) + "; its claim " +
                   m_claims.PathOf(result.claim) + " stays");
    }
    placed.resize(kept);
}

void CPickupService::RemoveClaim(const CPickupClaims::Claim& claim)
{
    m_claims.Remove(claim);
    if (!claim.done)
        m_claims.RemoveDone(claim.id); // the marker of an earlier version
}

CPickupService::Outcome CPickupService::SetAside(const CPickupClaims::Claim& claim)
{
    const std::string reason = "the service stopped " + std::to_string(claim.attempt) +
                               " times while it served this message (for example killed for lack of memory); "
                               "it is not tried again";
    std::string placedAs;
    if (const int error =
            m_badmail.SetAside(m_claims.PathOf(claim), claim.original, claim.id, reason, placedAs);
        error != 0)
    {
        Report(claim.original + ": cannot be set aside in " + m_badmail.Folder() + ": " + ErrnoText(error) +
               "; the claim " + m_claims.PathOf(claim) + " stays");
        return Outcome::Failed;
    }
    Report(claim.original + ": set aside as " + placedAs + ": " + reason);
    return Outcome::SetAside;
}

bool CPickupService::MoveBack(const CPickupClaims::Claim& claim, std::string& leftAs)
{
    if (const int error = m_claims.MoveBack(claim, leftAs); error != 0)
    {
        Report(claim.original + ": cannot be moved back from " + m_claims.PathOf(claim) + ": " +
               ErrnoText(error));
        return false;
    }
    return true;
}

CPickupService::Outcome CPickupService::ContentFault(const CPickupClaims::Claim& claim,
                                                     const std::string& why)
{
    Report(claim.original + ": " + why + "; left in Pickup");
    std::string leftAs;
    struct stat info
    {
    };
    if (MoveBack(claim, leftAs) && lstat((m_settings.pickupFolder + "/" + leftAs).c_str(), &info) == 0)
    {
        std::lock_guard lock(m_lock);
        m_failures.RememberContentFault(leftAs, info);
    }
    return Outcome::Failed;
}

CPickupService::Outcome CPickupService::TransientFault(const CPickupClaims::Claim& claim,
                                                       const std::string& why)
{
    Report(claim.original + ": " + why + "; left in Pickup");
    std::string leftAs;
    if (MoveBack(claim, leftAs))
    {
        std::lock_guard lock(m_lock);
        m_failures.ScheduleRetry(leftAs, Clock::now());
    }
    return Outcome::Failed;
}
