#pragma once
// CSearchWorkOfflineDialog: while Internet Explorer starts, its "Work Offline" dialog (titled in
// the user's language) would keep the site from loading. For the first 30 seconds this thread
// looks for a window of each known title and presses its button that goes online.
#include <cstdint>

#include "config/settings.h"
#include "platform/clock.h"
#include "support/thread.h"

class CSearchWorkOfflineDialog : public CThread {
public:
    static constexpr std::uint32_t kSearchMs = 30000;
    static constexpr std::uint32_t kIntervalMs = 100;
    static constexpr int kPasses = kSearchMs / kIntervalMs;
    static constexpr int kGoOnlineButton = 1053;
    // A dialog that does not take the press within this time is passed by.
    static constexpr std::uint32_t kPressWaitMs = 2000;

    CSearchWorkOfflineDialog(void* owner, const CSettings& settings,
                             platform::Clock& clock = platform::SystemClock());
    ~CSearchWorkOfflineDialog() override;

    // Windows pressed so far (a dialog still there is pressed again in every pass).
    int Presses() const { return presses_.load(); }

protected:
    std::uint32_t ThreadHandler() override;

private:
    const CSettings& settings_;
    platform::Clock& clock_;
    std::atomic<int> presses_{0};
};
