#pragma once
// The disk faults set through SetWriteFaultsForTesting, as the back ends of file_replace.h
// consult them before each write. Without faults set, every write is taken whole.
#include <cstddef>

namespace platform::write_faults {

// How many of `wanted` bytes the next write may put on the disk. Fewer than wanted means the disk
// is full after that many: the back end writes those and then fails as on a full disk.
std::size_t BytesTaken(std::size_t wanted);

// True when ReplaceFileContents is to answer NotReplaceable.
bool ReplaceRefused();

}  // namespace platform::write_faults
