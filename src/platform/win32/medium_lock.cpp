/*
 * Prevents media from being ejected from a removable or optical drive while a lock object exists.
 * LockMediumOf opens the drive letter as a device, turns removal prevention on and hands the open
 * handle to the lock. The lock turns prevention off once, on Release or destruction, and keeps the
 * device open until then.
 */
#include "platform/medium_lock.h"

#include <windows.h>
#include <winioctl.h>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

// True only when the device accepted the request.
bool PreventRemoval(HANDLE device, bool prevent) {
    PREVENT_MEDIA_REMOVAL request{};
    request.PreventMediaRemoval = prevent ? TRUE : FALSE;
    DWORD returned = 0;
    return DeviceIoControl(device, IOCTL_STORAGE_MEDIA_REMOVAL, &request, sizeof request, nullptr, 0, &returned,
                           nullptr) != FALSE;
}

class DeviceMediumLock : public MediumLock {
public:
    explicit DeviceMediumLock(HANDLE device) : device_(device) {}
    ~DeviceMediumLock() override { Release(); }
    void Release() override {
        // The flag makes Release run once, so the destructor after an explicit Release sends no
        // second request.
        if (released_) return;
        released_ = true;
        PreventRemoval(device_.Get(), false);
    }

private:
    win32::Handle device_;  // kept open while removal is prevented
    bool released_ = false;
};

}  // namespace

std::unique_ptr<MediumLock> LockMediumOf(const std::string& folder) {
    // For "E:\Data" the drive is "E:"; a share path such as "\\server\share" has no colon at index
    // 1 and gets no lock.
    if (folder.size() < 2 || folder[1] != ':') return nullptr;  // a drive letter, not a share
    const std::string drive = folder.substr(0, 2);
    const UINT type = GetDriveTypeW(win32::Widen(drive + "\\").c_str());
    if (type != DRIVE_REMOVABLE && type != DRIVE_CDROM) return nullptr;
    win32::Handle device(CreateFileW(win32::Widen("\\\\.\\" + drive).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    // On failure the local Handle closes the device; on success ownership passes to the lock
    // through Release.
    if (!device.Valid() || !PreventRemoval(device.Get(), true)) return nullptr;
    return std::make_unique<DeviceMediumLock>(device.Release());
}

}  // namespace platform
