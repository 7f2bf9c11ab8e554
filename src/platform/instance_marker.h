#pragma once
// Marks the first running launcher of a name so that a second one can find it.
//
// The check and the mark are one step (Claim): of several launchers of one name started at the
// same moment exactly one becomes the first, and a launcher that cannot tell is told so instead
// of being let through.
// Windows: the named mutex of the name, and a named 4-byte shared memory block (name +
// "_CInstanceChecker_MMF") that holds the first launcher's main window. Creating the block is the
// claim (it already existed: another launcher is first); it stays open until the process ends.
// Object names may not hold "\" and are limited in length, so those characters (and "%", "~")
// are escaped and a long name is cut short with a hash of the whole name; other names are used
// as they are.
// Linux: a lock file in the user's runtime folder, named after the name (cut short with a hash
// when long, so any name fits the file-name limit), locked with flock by the first launcher. The
// kernel releases it when the process ends, so a crash leaves no stale mark.
#include <memory>
#include <string>

#include "platform/main_window.h"

namespace platform {

enum class InstanceClaim {
    First,           // this process now holds the mark
    AnotherRunning,  // another launcher (or another marker of this process) holds it
    Failed,          // the mark could not be checked or made; see the error
};

class InstanceMarker {
public:
    static std::unique_ptr<InstanceMarker> Create(const std::string& name);
    virtual ~InstanceMarker() = default;

    // Checks for another launcher and, when there is none, marks this process as the first, in
    // one step. The mark lasts until the process ends. On Failed, error holds the system's error
    // code (0 when there is none, as for a missing runtime folder).
    virtual InstanceClaim Claim(int& error) = 0;
    // Stores the main window in the mark this marker claimed; false without a claim.
    virtual bool RecordMainWindow(WindowHandle mainWindow) = 0;
    // Brings the recorded first instance's window to the front (Windows); nothing on Linux.
    virtual void ActivatePreviousInstance() = 0;
};

}  // namespace platform
