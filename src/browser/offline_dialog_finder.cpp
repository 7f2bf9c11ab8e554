/*
 * A thread that runs kPasses passes spaced kIntervalMs apart (30000 / 100 = 300 passes). In each
 * pass it looks for a window of every configured Work Offline title and presses that window's
 * go-online button.
 */
#include "browser/offline_dialog_finder.h"

#include "platform/window.h"

CSearchWorkOfflineDialog::CSearchWorkOfflineDialog(void* owner, const CSettings& settings, platform::Clock& clock)
    : CThread(owner, 0), settings_(settings), clock_(clock) {}

// The handler reads this object's members: it is stopped while they still exist.
CSearchWorkOfflineDialog::~CSearchWorkOfflineDialog() { Kill(0, /*silent=*/true); }

std::uint32_t CSearchWorkOfflineDialog::ThreadHandler() {
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const auto& title : settings_.WorkOfflineTitles) {
            // Checked before each title, since a press can wait up to kPressWaitMs, so a stop
            // takes effect between windows and not only at the end of a pass.
            if (StopRequested()) return 0;
            if (const platform::WindowHandle dialog = platform::FindWindowByTitle(title)) {
                platform::PressDialogButton(dialog, kGoOnlineButton, kPressWaitMs);
                ++presses_;
            }
        }
        if (!SleepUnlessStopped(clock_, kIntervalMs)) return 0;
    }
    return 0;
}
