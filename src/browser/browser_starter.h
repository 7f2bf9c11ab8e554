#pragma once
// Opening the site in a browser: one starter class per kind of browser, each finding its
// browser, starting it on the site's address and waiting until it has ended; Stop ends the
// browser and undoes what the starter changed. The base class owns the one change all starters
// share: the site's host in the user's proxy exceptions while the browser runs.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/settings.h"
#include "platform/proxy_exceptions.h"
#include "servers/program_runner.h"
#include "servers/web_server_control.h"

namespace Browser {

class CBrowserStarter {
public:
    explicit CBrowserStarter(const CSettings& settings) : settings_(settings) {}
    virtual ~CBrowserStarter() = default;
    CBrowserStarter(const CBrowserStarter&) = delete;
    CBrowserStarter& operator=(const CBrowserStarter&) = delete;

    virtual bool IsAvailable() = 0;
    // Opens the site and returns once the browser has ended.
    virtual void Start(const CWebServerControl& webServer) = 0;
    // Ends the browser and undoes the starter's changes; may come twice, and from another
    // thread while Start waits (ending the browser is what makes Start return).
    virtual void Stop() = 0;

    // Adds HostName to the proxy exceptions, remembering the list as it was (once per run).
    virtual void AddProxyException();
    // Puts the remembered list back; nothing when none was remembered.
    virtual void RestoreProxyException();

protected:
    const CSettings& settings_;
    CProgramRunner runner_;

private:
    std::mutex proxyLock_;
    std::optional<platform::SavedProxyExceptions> savedProxyExceptions_;
};

// Starts the program BrowserPath names on the site's address.
class CExternalBrowserStarter : public CBrowserStarter {
public:
    using CBrowserStarter::CBrowserStarter;
    bool IsAvailable() override;
    void Start(const CWebServerControl& webServer) override;
    void Stop() override;
};

// Stands for a kind of browser this build cannot open: it says so in the trace and returns at
// once, as if the browser had been closed.
class CUnopenedBrowserStarter : public CBrowserStarter {
public:
    CUnopenedBrowserStarter(const CSettings& settings, int browserCode)
        : CBrowserStarter(settings), browserCode_(browserCode) {}
    bool IsAvailable() override { return true; }
    void Start(const CWebServerControl& webServer) override;
    void Stop() override {}

private:
    const int browserCode_;
};

// The machine's default browser. Where no display exists (a Linux machine without a desktop) no
// browser can open: Start then keeps the stack running until Stop, as if the browser stayed open
// until the launcher is closed, and the user opens the address the launcher printed. Elsewhere
// the default browser is not opened by this build yet (a trace line says so).
class CSystemDefaultStarter : public CBrowserStarter {
public:
    using CBrowserStarter::CBrowserStarter;
    bool IsAvailable() override { return true; }
    void Start(const CWebServerControl& webServer) override;
    void Stop() override;

private:
    std::mutex stopLock_;
    std::condition_variable stopped_;
    bool stopRequested_ = false;
};

// The starter for a BrowserType code; none for NONE. Codes without a starter of their own use
// the system default browser.
std::unique_ptr<CBrowserStarter> CreateBrowserStarter(int browserCode, const CSettings& settings);

}  // namespace Browser
