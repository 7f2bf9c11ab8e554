#include "browser/browser_starter.h"

#include "database/folders.h"
#include "platform/display.h"
#include "support/trace.h"

namespace Browser {

void CBrowserStarter::AddProxyException() {
    std::lock_guard lock(proxyLock_);
    auto saved = platform::AddProxyException(settings_.HostName);
    // A second call keeps the list of before the first, so Restore never brings back our own entry.
    if (saved && !savedProxyExceptions_) savedProxyExceptions_ = std::move(saved);
}

void CBrowserStarter::RestoreProxyException() {
    std::lock_guard lock(proxyLock_);
    if (savedProxyExceptions_) platform::RestoreProxyExceptions(*savedProxyExceptions_);
}

bool CExternalBrowserStarter::IsAvailable() { return PathExists(settings_.BrowserPath); }

void CExternalBrowserStarter::Start(const CWebServerControl& webServer) {
    AddProxyException();
    runner_.Run(settings_.BrowserPath + " " + webServer.GetSiteUrl(), "", CProgramRunner::kWaitForEnd,
                /*show=*/true, CProgramRunner::kFindByComparison, settings_.BrowserSize);
}

void CExternalBrowserStarter::Stop() {
    runner_.KillProcessTree();
    RestoreProxyException();
}

void CUnopenedBrowserStarter::Start(const CWebServerControl& webServer) {
    WriteLog(kTraceFile, "browser type %d is not opened by this build; the site is at %s\n", browserCode_,
             webServer.GetSiteUrl().c_str());
}

void CSystemDefaultStarter::Start(const CWebServerControl& webServer) {
    if (platform::HasDisplay()) {
        WriteLog(kTraceFile, "the default browser is not opened by this build; the site is at %s\n",
                 webServer.GetSiteUrl().c_str());
        return;
    }
    WriteLog(kTraceFile, "no display for a browser: the stack runs until the launcher is closed\n");
    std::unique_lock guard(stopLock_);
    stopped_.wait(guard, [&] { return stopRequested_; });
}

void CSystemDefaultStarter::Stop() {
    {
        std::lock_guard guard(stopLock_);
        stopRequested_ = true;
    }
    stopped_.notify_all();
}

std::unique_ptr<CBrowserStarter> CreateBrowserStarter(int browserCode, const CSettings& settings) {
    switch (browserCode) {
        case kBrowserNone: return nullptr;
        case kBrowserExternal: return std::make_unique<CExternalBrowserStarter>(settings);
        case kBrowserIExplorer:
        case kBrowserMozilla:
        case kBrowserFirefox:
        case kBrowserPortableFirefox: return std::make_unique<CUnopenedBrowserStarter>(settings, browserCode);
        default: return std::make_unique<CSystemDefaultStarter>(settings);
    }
}

}  // namespace Browser
