#pragma once
// Security identifiers, owners and mandatory integrity labels of the Windows back end.
//
// Integrity levels are the last sub-authority of a label SID (S-1-16-<level>): low 0x1000, medium
// 0x2000, high 0x3000, system 0x4000. An object without a label counts as medium; the system gives
// no label to what a process at medium or above makes, so a process above medium must set one
// itself for its objects to carry its level.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::win32 {

inline constexpr std::uint32_t kMediumIntegrity = 0x2000;

// "S-1-5-21-..." for a valid SID; empty text otherwise.
std::string SidText(PSID sid);

// The owner of the file or folder held open (with READ_CONTROL) as SidText; empty text when unknown.
std::string OwnerText(HANDLE object);

// The token's information of one class, as raw bytes; empty when it cannot be read.
std::string TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind);

// The integrity level of this process's token; nullopt where the system has no integrity levels
// (or the token cannot be read).
std::optional<std::uint32_t> OwnIntegrityLevel();

// The level of the label of the file or folder held open (with READ_CONTROL): nullopt when it
// carries none (it then counts as medium); 0, below every level, when the label cannot be read.
std::optional<std::uint32_t> LabelLevel(HANDLE object);

// Gives the file or folder held open (with WRITE_OWNER) a label of that level that bars writes
// from lower levels. inheritable: files and folders made in the folder later get it too (entries
// already there keep theirs).
bool SetLabel(HANDLE object, std::uint32_t level, bool inheritable);

// Whether an object with that label may be trusted by a process at that level: it counts at its
// label's level, medium without one, and must be at least the process's. A process whose level
// is unknown (a system without integrity levels) trusts it.
constexpr bool IntegrityTrusted(std::optional<std::uint32_t> label, std::optional<std::uint32_t> processLevel) {
    return !processLevel || label.value_or(kMediumIntegrity) >= *processLevel;
}

}  // namespace platform::win32
