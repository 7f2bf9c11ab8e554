#pragma once
// The run's one browser: the starter chosen by BrowserType (the system default one when that
// browser is not there), kept so that closing the launcher can end the browser while the
// runner thread still waits for it.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "browser/browser_starter.h"

class BrowserSession {
public:
    // Opens the site and returns once the browser has ended; at once for BrowserType NONE and
    // once Stop has been called. A browser that handed the site on, or none opened, is waited
    // for until Stop: the user is not done with the site. notes (may be null) hears of the changes that would outlive
    // a killed launcher.
    // runFolder (ends in a separator) holds the profile of a browser that gets one of the run's own.
    void Open(const CSettings& settings, const CWebServerControl& webServer, const std::string& runFolder,
              BrowserChangeNotes* notes = nullptr);
    // Ends the browser and undoes its starter's changes; nothing when no starter was made.
    // Safe from another thread while Open waits, and more than once.
    void Stop();
    bool HasStarter() const;

private:
    void WaitUntilStopped();
    bool Stopped() const;

    mutable std::mutex lock_;
    std::condition_variable stoppedSignal_;
    std::shared_ptr<Browser::CBrowserStarter> starter_;
    bool stopped_ = false;  // Stop came: no browser is opened any more
};
