#pragma once
// The lock with which one process serves a Pickup folder: the file .lock in it, held by flock
// for the object's life. Whoever can open the file can hold the lock, so it must be a file of
// the service account's own that nobody else may open.

#include <string>

class CPickupLock
{
public:
    CPickupLock() = default;
    ~CPickupLock();
    CPickupLock(const CPickupLock&) = delete;
    CPickupLock& operator=(const CPickupLock&) = delete;

    // 0, or the errno with error set: another process holds the lock, or the lock file is not
    // the service account's own.
    int Acquire(const std::string& pickupFolder, std::string& error);

private:
    int m_fd = -1;
};
