/*
 * Holds the write faults set for tests in process-wide state guarded by one mutex.
 * SetWriteFaultsForTesting replaces them and clears the full-disk flag, and the file-writing back
 * ends read them through BytesTaken and ReplaceRefused.
 */
#include "platform/write_faults.h"

#include <mutex>

#include "platform/file_replace.h"

namespace platform {
namespace {

std::mutex faultsMutex;
WriteFaults faults;
bool diskFull = false;

}  // namespace

void SetWriteFaultsForTesting(const WriteFaults& wanted) {
    std::lock_guard lock(faultsMutex);
    faults = wanted;
    diskFull = false;
}

namespace write_faults {

// Example: with a short-write budget of 10, asking for 4 returns 4 and leaves 6. Asking for 8 then
// returns 6, drops the budget and sets diskFull to stayFull, so later writes get 0 if stayFull was
// set and are taken whole otherwise.
std::size_t BytesTaken(std::size_t wanted) {
    std::lock_guard lock(faultsMutex);
    if (diskFull) return 0;
    if (!faults.shortWriteAfter) return wanted;
    std::size_t& room = *faults.shortWriteAfter;
    if (wanted <= room) {
        room -= wanted;
        return wanted;
    }
    const std::size_t taken = room;
    faults.shortWriteAfter.reset();
    diskFull = faults.stayFull;
    return taken;
}

bool ReplaceRefused() {
    std::lock_guard lock(faultsMutex);
    return faults.refuseReplace;
}

}  // namespace write_faults
}  // namespace platform
