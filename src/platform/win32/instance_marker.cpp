#include "platform/instance_marker.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// Mappings that mark this process as the first launcher; open until the process ends.
void KeepUntilExit(HANDLE mapping) {
    static std::mutex lock;
    static std::vector<HANDLE> held;
    std::lock_guard guard(lock);
    held.push_back(mapping);
}

class Win32InstanceMarker final : public InstanceMarker {
public:
    explicit Win32InstanceMarker(const std::string& name)
        : mappingName_(win32::Widen(name + "_CInstanceChecker_MMF")),
          // Nothing waits on the named mutex; it marks the name for other tools, as it always has.
          mutex_(CreateMutexW(nullptr, FALSE, win32::Widen(name).c_str())) {
    }

    bool PreviousInstanceRunning() override {
        return win32::Handle(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, mappingName_.c_str())).Valid();
    }

    bool RecordFirstInstance(WindowHandle mainWindow) override {
        if (PreviousInstanceRunning()) return false;
        win32::Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                 sizeof(std::uint32_t), mappingName_.c_str()));
        if (!mapping.Valid()) return false;
        void* view = MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, sizeof(std::uint32_t));
        if (!view) return false;
        // Window handles fit in 32 bits, also in 64-bit processes.
        *static_cast<std::uint32_t*>(view) = static_cast<std::uint32_t>(mainWindow);
        UnmapViewOfFile(view);
        KeepUntilExit(mapping.Release());
        return true;
    }

    void ActivatePreviousInstance() override {
        const win32::Handle mapping(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, mappingName_.c_str()));
        if (!mapping.Valid()) return;
        if (void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, sizeof(std::uint32_t))) {
            HWND window = reinterpret_cast<HWND>(
                static_cast<std::uintptr_t>(*static_cast<const std::uint32_t*>(view)));
            UnmapViewOfFile(view);
            if (IsWindow(window)) {
                if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
                SetForegroundWindow(GetLastActivePopup(window));
            }
        }
    }

private:
    std::wstring mappingName_;
    win32::Handle mutex_;
};

}  // namespace

std::unique_ptr<InstanceMarker> InstanceMarker::Create(const std::string& name) {
    return std::make_unique<Win32InstanceMarker>(name);
}

}  // namespace platform
