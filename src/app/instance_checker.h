#pragma once
// Finds out whether a launcher of the same name already runs and, when none does, marks this one
// as the first, in one step. The name is "kvr_mutex_" + ServerName; the shared mark is named
// after it with "_CInstanceChecker_MMF" appended.
#include <memory>
#include <mutex>
#include <string>

#include "platform/instance_marker.h"

class CInstanceChecker {
public:
    explicit CInstanceChecker(std::string name);
    virtual ~CInstanceChecker() = default;

    const std::string& Name() const { return name_; }
    virtual std::string MappingName() const { return name_ + "_CInstanceChecker_MMF"; }

    // Marks this launcher as the first one unless another already is. Of launchers started at
    // the same moment exactly one gets First. On Failed, error is the system's error code (0
    // when there is none). A later call by the same checker gives First again.
    platform::InstanceClaim ClaimFirstInstance(int& error);
    // Brings the first launcher's main window to the front.
    void ActivatePreviousInstance();
    // Stores this launcher's main window in its mark, claiming the mark first if this checker
    // has not; false when another launcher is first or the mark cannot be made.
    bool TrackFirstInstanceRunning(platform::WindowHandle mainWindow);

private:
    std::string name_;
    std::mutex lock_;  // serialises this process's accesses to the shared mark
    std::unique_ptr<platform::InstanceMarker> marker_;
};
