#include "app/instance_checker.h"

CInstanceChecker::CInstanceChecker(std::string name)
    : name_(std::move(name)), marker_(platform::InstanceMarker::Create(name_)) {}

bool CInstanceChecker::PreviousInstanceRunning() {
    std::lock_guard guard(lock_);
    return marker_->PreviousInstanceRunning();
}

void CInstanceChecker::ActivatePreviousInstance() {
    std::lock_guard guard(lock_);
    marker_->ActivatePreviousInstance();
}

bool CInstanceChecker::TrackFirstInstanceRunning(platform::WindowHandle mainWindow) {
    std::lock_guard guard(lock_);
    return marker_->RecordFirstInstance(mainWindow);
}
