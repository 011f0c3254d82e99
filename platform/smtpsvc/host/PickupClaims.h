#pragma once
// The claims of a Pickup folder, in its subfolder .claimed: a file is claimed by moving it there
// under a new identifier, so that nothing else takes it while it is served. Once its result is in
// Drop the claim is renamed as done (earlier versions placed a done marker beside it instead,
// which is still honoured), so that a restart neither loses the message nor publishes it a second
// time, whatever the next stage has done with the result meanwhile. A renaming costs the file
// system no new file. A claim's name also counts the runs that stopped while serving it: a
// message that stopped the process each time can be set aside instead of stopping it for ever.
//
// The folder must be the service account's own and closed to others: whoever can put files into
// it can have them served as claims, and whoever owns it can take the claims away.

#include <atomic>
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class CPickupClaims
{
public:
    struct Claim
    {
        std::string id;       // also names the result in Drop
        unsigned attempt = 1; // the runs that began serving it, this one included
        std::string original; // the file's name in Pickup
        bool done = false;    // its result is in Drop

        std::string FileName() const;
    };

    explicit CPickupClaims(const std::string& pickupFolder);

    // Makes or checks the folder. 0, or the errno with error set.
    int Open(std::string& error);

    // Moves Pickup/original into the claims under a new identifier. 0 or the errno.
    int Take(const std::string& original, Claim& claim);
    // What an earlier run left: its claims and the identifiers of its done markers.
    void ListLeftovers(std::vector<Claim>& claims, std::vector<std::string>& doneIds) const;
    // Counts one more run serving the claim (renames it). 0 or the errno.
    int CountAttempt(Claim& claim);
    // Takes back the run that CountAttempt counted (renames it). 0 or the errno.
    int WithdrawAttempt(Claim& claim);
    // Moves the claim back to its name in Pickup, or beside it when a new file took that name.
    // 0 or the errno; leftAs is the name it has in Pickup.
    int MoveBack(const Claim& claim, std::string& leftAs);
    void Remove(const Claim& claim);

    // Renames the claim to its done name. 0 or the errno.
    int MarkDone(Claim& claim);
    // The done markers that earlier versions placed beside a claim.
    bool IsDone(const std::string& id) const;
    void RemoveDone(const std::string& id);

    std::string PathOf(const Claim& claim) const { return m_folder + "/" + claim.FileName(); }
    // The identifier of a claim taken at that time: it also names the result in Drop.
    static std::string IdentifierAt(std::chrono::system_clock::time_point time, pid_t process,
                                    unsigned long sequence);
    const std::string& Folder() const { return m_folder; }

private:
    static bool Parse(const std::string& fileName, Claim& claim);
    std::string NewIdentifier();
    std::string DonePath(const std::string& id) const { return m_folder + "/" + id + ".done"; }

    std::string m_pickup;
    std::string m_folder;
    std::atomic<unsigned long> m_sequence{0};
};
