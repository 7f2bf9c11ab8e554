#pragma once
// Finds out whether a launcher of the same name already runs, and marks this one as the first.
// The name is "kvr_mutex_" + ServerName; the shared mark is named after it with
// "_CInstanceChecker_MMF" appended.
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

    bool PreviousInstanceRunning();
    // Brings the first launcher's main window to the front.
    void ActivatePreviousInstance();
    // Records this launcher as the first one, unless another is already recorded.
    bool TrackFirstInstanceRunning(platform::WindowHandle mainWindow);

private:
    std::string name_;
    std::mutex lock_;  // serialises this process's accesses to the shared mark
    std::unique_ptr<platform::InstanceMarker> marker_;
};
