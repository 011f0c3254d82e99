/*
 * Keeps claims as files in a private subfolder, with all their state in the name: the identifier,
 * an attempt count or done mark, then '#' and the original Pickup name. Take moves a file in under
 * a new identifier. CountAttempt, WithdrawAttempt and MarkDone rename it in place, and MoveBack or
 * Remove ends it. These renames change the caller's Claim only after they succeed, so it keeps
 * naming the file on disk. ListLeftovers rebuilds claims from their names.
 */
#include "platform/smtpsvc/host/PickupClaims.h"

#include "platform/smtpsvc/DurableFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr mode_t kClaimsFolderMode = 0750;
constexpr char kNameMark = '#';
constexpr char kAttemptMark = '+';
constexpr const char* kDoneSuffix = ".done";
// Between the identifier and the name mark of a claim whose result is in Drop.
constexpr const char* kDoneClaimMark = "+done";

// Why the claims folder cannot be trusted, or empty: as a user's private registry folder, it
// must be the service account's and closed to changes by others.
std::string CheckOwnFolder(const std::string& folder)
{
    // O_NOFOLLOW makes a symbolic link in the folder's place fail with ELOOP, which is reported as
    // not a folder; the checks then use the opened descriptor.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? folder + " is not a folder; remove it"
                                                  : "cannot open " + folder + ": " + std::strerror(errno);
    struct stat info
    {
    };
    std::string problem;
    if (fstat(fd, &info) != 0)
        problem = "cannot examine " + folder + ": " + std::strerror(errno);
    else if (info.st_uid != geteuid())
        problem = folder + " belongs to another account (uid " + std::to_string(info.st_uid) +
                  "), which could take the messages; remove it";
    else if ((info.st_mode & 022) != 0)
        problem = folder + " may be changed by other accounts; make it 0750 or remove it";
    close(fd);
    return problem;
}
} // namespace

std::string CPickupClaims::Claim::FileName() const
{
    // A done name keeps no attempt count, and the first attempt has none either: id X with
    // original m.eml gives X#m.eml, X+3#m.eml at attempt 3, and X+done#m.eml once done.
    if (done)
        return id + kDoneClaimMark + kNameMark + original;
    return attempt <= 1 ? id + kNameMark + original
                        : id + kAttemptMark + std::to_string(attempt) + kNameMark + original;
}

CPickupClaims::CPickupClaims(const std::string& pickupFolder)
    : m_pickup(pickupFolder), m_folder(pickupFolder + "/.claimed")
{
}

int CPickupClaims::Open(std::string& error)
{
    if (mkdir(m_folder.c_str(), kClaimsFolderMode) != 0 && errno != EEXIST)
    {
        const int result = errno;
        error = "cannot create the folder " + m_folder + ": " + std::strerror(result);
        return result;
    }
    error = CheckOwnFolder(m_folder);
    return error.empty() ? 0 : EACCES;
}

bool CPickupClaims::Parse(const std::string& fileName, Claim& claim)
{
    // The first '#' splits the name, so an original may contain '#' but an identifier may not.
    const std::size_t mark = fileName.find(kNameMark);
    if (mark == std::string::npos || mark == 0)
        return false;
    std::string head = fileName.substr(0, mark);
    claim.original = fileName.substr(mark + 1);
    const std::string doneMark = kDoneClaimMark;
    claim.done = head.size() > doneMark.size() &&
                 head.compare(head.size() - doneMark.size(), doneMark.size(), doneMark) == 0;
    if (claim.done)
        head.resize(head.size() - doneMark.size());
    const std::size_t attemptAt = head.find(kAttemptMark);
    claim.id = head.substr(0, attemptAt);
    claim.attempt = 1;
    // Digits are read after the first '+': X+3 gives attempt 3, while X+ or X+a gives 0 and the
    // name is rejected.
    if (attemptAt != std::string::npos)
        claim.attempt = static_cast<unsigned>(std::strtoul(head.c_str() + attemptAt + 1, nullptr, 10));
    return !claim.id.empty() && !claim.original.empty() && claim.attempt >= 1;
}

std::string CPickupClaims::NewIdentifier()
{
    return IdentifierAt(std::chrono::system_clock::now(), getpid(), ++m_sequence);
}

std::string CPickupClaims::IdentifierAt(std::chrono::system_clock::time_point time, pid_t process,
                                        unsigned long sequence)
{
    // For example, 5000000042 ns gives 5.000000042, followed by the process and a per-object
    // sequence that starts at 1.
    const long long ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // The fraction has all nine digits: the names of Drop sort in the order the messages came.
    char fraction[16] = {};
    std::snprintf(fraction, sizeof fraction, "%09lld", ns % 1000000000LL);
    return std::to_string(ns / 1000000000LL) + "." + fraction + "-" + std::to_string(process) + "-" +
           std::to_string(sequence);
}

int CPickupClaims::Take(const std::string& original, Claim& claim)
{
    claim = {NewIdentifier(), 1, original};
    // The claim is filled in even when the rename fails; a name already taken among the claims
    // makes the rename fail instead of being overwritten.
    return RenameNoReplace(m_pickup + "/" + original, PathOf(claim));
}

void CPickupClaims::ListLeftovers(std::vector<Claim>& claims, std::vector<std::string>& doneIds) const
{
    const std::string doneSuffix = kDoneSuffix;
    for (const std::string& name : ListFolder(m_folder))
    {
        Claim claim;
        // Names that parse as claims come first; of the rest, only names ending in .done count, as
        // marker identifiers, and other entries are ignored.
        if (Parse(name, claim))
            claims.push_back(claim);
        else if (name.size() > doneSuffix.size() &&
                 name.compare(name.size() - doneSuffix.size(), doneSuffix.size(), doneSuffix) == 0)
            doneIds.push_back(name.substr(0, name.size() - doneSuffix.size()));
    }
}

int CPickupClaims::CountAttempt(Claim& claim)
{
    Claim next = claim;
    ++next.attempt;
    if (rename(PathOf(claim).c_str(), PathOf(next).c_str()) != 0)
        return errno;
    claim = next;
    return 0;
}

int CPickupClaims::WithdrawAttempt(Claim& claim)
{
    // The first attempt has no lower count to go back to, so nothing is renamed.
    if (claim.attempt <= 1)
        return 0;
    Claim previous = claim;
    --previous.attempt;
    if (rename(PathOf(claim).c_str(), PathOf(previous).c_str()) != 0)
        return errno;
    claim = previous;
    return 0;
}

int CPickupClaims::MoveBack(const Claim& claim, std::string& leftAs)
{
    // A new file of the same name may have arrived meanwhile; neither may replace the other.
    leftAs = claim.original;
    int error = RenameNoReplace(PathOf(claim), m_pickup + "/" + leftAs);
    if (error == EEXIST)
    {
        // The fallback adds the identifier: m.eml with id X is left as m.eml.X, and if that name
        // is taken too, the error is returned.
        leftAs = claim.original + "." + claim.id;
        error = RenameNoReplace(PathOf(claim), m_pickup + "/" + leftAs);
    }
    // Pickup is flushed only after a successful move, and the flush's result is not reported.
    if (error == 0)
        SyncFolder(m_pickup);
    return error;
}

void CPickupClaims::Remove(const Claim& claim)
{
    unlink(PathOf(claim).c_str());
}

int CPickupClaims::MarkDone(Claim& claim)
{
    Claim done = claim;
    done.done = true;
    if (rename(PathOf(claim).c_str(), PathOf(done).c_str()) != 0)
        return errno;
    claim = done;
    return 0;
}

bool CPickupClaims::IsDone(const std::string& id) const
{
    struct stat info
    {
    };
    // lstat counts an entry of any kind under the marker name and does not follow a link.
    return lstat(DonePath(id).c_str(), &info) == 0;
}

void CPickupClaims::RemoveDone(const std::string& id)
{
    unlink(DonePath(id).c_str());
}
