#pragma once
// Keeps the medium the launcher runs from in its drive while the stack runs: a stick pulled or
// a CD ejected mid-run would take the servers' programs and the database away under them.
// Windows: for a removable or CD/DVD drive, the device is opened and media removal prevented
// (IOCTL_STORAGE_MEDIA_REMOVAL); the handle is kept until the lock is released.
// Linux: nothing to lock.
#include <memory>
#include <string>

namespace platform {

class MediumLock {
public:
    virtual ~MediumLock() = default;
    // Allows removal again; the lock is released at most once.
    virtual void Release() = 0;
};

// Locks the drive of folder when it is removable; nullptr when it is not or the lock failed.
std::unique_ptr<MediumLock> LockMediumOf(const std::string& folder);

}  // namespace platform
