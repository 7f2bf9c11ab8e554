#pragma once
// Marks the first running launcher of a name so that a second one can find it.
//
// Windows: the named mutex of the name, and a named 4-byte shared memory block (name +
// "_CInstanceChecker_MMF") that holds the first launcher's main window; it stays open until the
// process ends.
// Linux: a lock file of the name in the user's runtime folder, held with flock by the first
// launcher; the kernel releases it when the process ends, so a crash leaves no stale mark.
#include <memory>
#include <string>

#include "platform/main_window.h"

namespace platform {

class InstanceMarker {
public:
    static std::unique_ptr<InstanceMarker> Create(const std::string& name);
    virtual ~InstanceMarker() = default;

    // True when another launcher (or another marker of this process) has recorded itself.
    virtual bool PreviousInstanceRunning() = 0;
    // Records this process as the first one, with its main window. The mark lasts until the
    // process ends. False when it cannot be made.
    virtual bool RecordFirstInstance(WindowHandle mainWindow) = 0;
    // Brings the recorded first instance's window to the front (Windows); nothing on Linux.
    virtual void ActivatePreviousInstance() = 0;
};

}  // namespace platform
