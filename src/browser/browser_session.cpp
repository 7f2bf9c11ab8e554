/*
 * Runs the run's one browser on the calling thread and lets another thread end it. Open makes the
 * starter, publishes it under lock_ unless Stop has come, starts it and, unless the user closed
 * the browser, waits for Stop. Stop sets stopped_, wakes that wait and stops the published starter
 * outside the lock.
 */
#include "browser/browser_session.h"

#include "platform/announce.h"
#include "support/trace.h"

void BrowserSession::Open(const CSettings& settings, const CWebServerControl& webServer, const std::string& runFolder,
                          BrowserChangeNotes* notes) {
    std::shared_ptr<Browser::CBrowserStarter> starter = Browser::CreateBrowserStarter(settings.BrowserType, settings);
    if (!starter) return;
    // The fallback default starter is not checked for being available.
    if (!starter->IsAvailable()) starter = Browser::CreateBrowserStarter(kBrowserDefault, settings);
    starter->SetChangeNotes(notes);
    starter->SetRunFolder(runFolder);
    {
        std::lock_guard guard(lock_);
        // Closed before the browser could be opened: opening it now would wait for a Stop that
        // has already come.
        if (stopped_) return;
        starter_ = starter;
    }
    starter->Start(webServer);
    const Browser::BrowserEnd end = starter->End();
    // A browser the user closed ends the session at once, with no wait for Stop.
    if (end == Browser::BrowserEnd::Closed) return;
    std::string why;
    if (end == Browser::BrowserEnd::HandedOver) {
        WriteLog(kTraceFile, "the browser ended within %llu ms of its start, without a window of its own: it handed "
                             "the site to another browser, and the servers run until the launcher is closed\n",
                 static_cast<unsigned long long>(Browser::kHandOverWithinMs));
        why = "the browser handed the site to another browser, which the launcher cannot watch";
    } else if (const std::string reason = starter->NotOpenedReason(); !reason.empty()) {
        why = reason + "; open the site's address yourself";
    }
    // Once Stop has come the launcher is closing, so no message is shown.
    if (!why.empty() && !Stopped()) platform::AnnounceRunsUntilClosed(settings.ServerName, why);
    WaitUntilStopped();
}

bool BrowserSession::Stopped() const {
    std::lock_guard guard(lock_);
    return stopped_;
}

void BrowserSession::WaitUntilStopped() {
    std::unique_lock guard(lock_);
    stoppedSignal_.wait(guard, [&] { return stopped_; });
}

void BrowserSession::Stop() {
    std::shared_ptr<Browser::CBrowserStarter> starter;
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        starter = starter_;
    }
    stoppedSignal_.notify_all();
    // Called outside lock_ so Stopped and HasStarter are not held up while the browser closes; the
    // copied pointer keeps the starter alive meanwhile.
    if (starter) starter->Stop();
}

bool BrowserSession::HasStarter() const {
    std::lock_guard guard(lock_);
    return starter_ != nullptr;
}
