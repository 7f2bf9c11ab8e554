#include "browser/browser_session.h"

void BrowserSession::Open(const CSettings& settings, const CWebServerControl& webServer) {
    std::shared_ptr<Browser::CBrowserStarter> starter = Browser::CreateBrowserStarter(settings.BrowserType, settings);
    if (!starter) return;
    if (!starter->IsAvailable()) starter = Browser::CreateBrowserStarter(kBrowserDefault, settings);
    {
        std::lock_guard guard(lock_);
        starter_ = starter;
    }
    starter->Start(webServer);
}

void BrowserSession::Stop() {
    std::shared_ptr<Browser::CBrowserStarter> starter;
    {
        std::lock_guard guard(lock_);
        starter = starter_;
    }
    if (starter) starter->Stop();
}

bool BrowserSession::HasStarter() const {
    std::lock_guard guard(lock_);
    return starter_ != nullptr;
}
