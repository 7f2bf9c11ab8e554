#include "browser/browser_session.h"

void BrowserSession::Open(const CSettings& settings, const CWebServerControl& webServer, const std::string& runFolder,
                          BrowserChangeNotes* notes) {
    std::shared_ptr<Browser::CBrowserStarter> starter = Browser::CreateBrowserStarter(settings.BrowserType, settings);
    if (!starter) return;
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
}

void BrowserSession::Stop() {
    std::shared_ptr<Browser::CBrowserStarter> starter;
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        starter = starter_;
    }
    if (starter) starter->Stop();
}

bool BrowserSession::HasStarter() const {
    std::lock_guard guard(lock_);
    return starter_ != nullptr;
}
