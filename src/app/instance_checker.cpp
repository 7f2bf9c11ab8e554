/*
 * Wraps one platform instance marker, made from the name at construction, and serialises every
 * call on it with one mutex. Tracking claims the mark again before recording the window.
 */
#include "app/instance_checker.h"

CInstanceChecker::CInstanceChecker(std::string name)
    : name_(std::move(name)), marker_(platform::InstanceMarker::Create(name_)) {}

platform::InstanceClaim CInstanceChecker::ClaimFirstInstance(int& error) {
    std::lock_guard guard(lock_);
    return marker_->Claim(error);
}

void CInstanceChecker::ActivatePreviousInstance() {
    std::lock_guard guard(lock_);
    marker_->ActivatePreviousInstance();
}

bool CInstanceChecker::TrackFirstInstanceRunning(platform::WindowHandle mainWindow) {
    std::lock_guard guard(lock_);
    int error = 0;
    return marker_->Claim(error) == platform::InstanceClaim::First && marker_->RecordMainWindow(mainWindow);
}
