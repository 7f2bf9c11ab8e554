#pragma once
// Opening the site in a browser: one starter class per kind of browser, each finding its
// browser, starting it on the site's address and waiting until it has ended; Stop ends the
// browser and undoes what the starter changed. The base class owns the one change all starters
// share: the site's host in the user's proxy exceptions while the browser runs.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "browser/browser_change_notes.h"
#include "browser/firefox_profile_folder.h"
#include "browser/run_profile_folder.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/proxy_exceptions.h"
#include "servers/program_runner.h"
#include "servers/web_server_control.h"

namespace Browser {

// How the run's browser ended, as far as the launcher can tell.
enum class BrowserEnd {
    Closed,      // the user closed it (or it could not be started at all)
    HandedOver,  // it ended at once and without a window of its own: it gave the site to a browser
                 // the launcher did not start and cannot watch
    NotOpened,   // the starter did not open it (see the trace); the user opens the address
};
// A started browser that ends sooner than this after its start handed the site on.
inline constexpr std::uint64_t kHandOverWithinMs = 5000;
// The end of a browser run that waited for the browser's end.
BrowserEnd EndOfBrowserRun(const CProgramRunner::RunEnd& run);

class CBrowserStarter {
public:
    explicit CBrowserStarter(const CSettings& settings, platform::Clock& clock = platform::SystemClock())
        : settings_(settings), clock_(clock), runner_(clock) {}
    virtual ~CBrowserStarter() = default;
    CBrowserStarter(const CBrowserStarter&) = delete;
    CBrowserStarter& operator=(const CBrowserStarter&) = delete;

    virtual bool IsAvailable() = 0;
    // Opens the site and returns once the browser has ended.
    virtual void Start(const CWebServerControl& webServer) = 0;
    // Ends the browser and undoes the starter's changes that no change notes keep (those are
    // undone from the run's record); may come twice, and from another thread while Start waits
    // (ending the browser is what makes Start return).
    virtual void Stop() = 0;
    // How the browser of the last Start ended.
    virtual BrowserEnd End() const { return notOpened_ ? BrowserEnd::NotOpened : EndOfBrowserRun(runner_.LastRunEnd()); }
    // Why Start opened no browser, in words for the user; empty when nothing needs saying.
    virtual std::string NotOpenedReason() const {
        std::lock_guard guard(notOpenedLock_);
        return notOpenedReason_;
    }

    // Where the changes that outlive a killed launcher are announced; none: nowhere. Set
    // before Start.
    virtual void SetChangeNotes(BrowserChangeNotes* notes) { notes_ = notes; }
    // The run's folder (ends in a separator), where a browser of the run keeps its profile. Set
    // before Start.
    virtual void SetRunFolder(const std::string& folder) { runFolder_ = folder; }

    // Adds the site's host to the proxy exceptions, remembering the list as it was (once per run).
    virtual void AddProxyException(const std::string& host);
    // Takes the host out again, or puts the remembered list back; nothing when none was remembered.
    virtual void RestoreProxyException();

protected:
    // Runs one browser program and waits until it has ended; nothing once Stop has closed the
    // runner (see CProgramRunner::Close).
    void RunAndWait(const std::string& command, bool show, int findWindow,
                    const std::optional<std::string>& exeName = std::nullopt);

    // Start opened no browser: why, for the user (the trace has the details).
    void NoteNotOpened(const std::string& reason) {
        std::lock_guard guard(notOpenedLock_);
        notOpenedReason_ = reason;
        notOpened_ = true;
    }

    const CSettings& settings_;
    platform::Clock& clock_;
    CProgramRunner runner_;
    std::atomic<bool> notOpened_{false};
    mutable std::mutex notOpenedLock_;
    std::string notOpenedReason_;
    BrowserChangeNotes* notes_ = nullptr;
    std::string runFolder_;

private:
    std::mutex proxyLock_;
    std::string proxyHost_;
    std::optional<platform::SavedProxyExceptions> savedProxyExceptions_;
};

// Starts the program BrowserPath names on the site's address, or the given program (quoted) when
// one is given: the machine's default browser outside the Mozilla family.
class CExternalBrowserStarter : public CBrowserStarter {
public:
    explicit CExternalBrowserStarter(const CSettings& settings, std::string program = {})
        : CBrowserStarter(settings), program_(std::move(program)) {}
    bool IsAvailable() override;
    void Start(const CWebServerControl& webServer) override;
    void Stop() override;

private:
    const std::string program_;
};

// Internet Explorer: the registered command (else iexplore.exe under the program-files folder),
// kiosk mode for a KIOSK window and a separate session for version 8. Never on Linux.
class CInternetExplorerStarter : public CBrowserStarter {
public:
    using CBrowserStarter::CBrowserStarter;
    bool IsAvailable() override;
    void Start(const CWebServerControl& webServer) override;
    void Stop() override;
};

// Firefox and Mozilla run in a profile folder of the run's own (RunProfileFolder), which no list
// of the user's names: the user's profiles are never touched, and any server name works. Neither
// browser joins one the user has open (MOZ_NO_REMOTE, -no-remote).
class CMozillaFamilyStarter : public CBrowserStarter {
public:
    // openCommand: the browser's open command ("%1" for the address) where the machine's default
    // browser named it; empty: the browser's own registration.
    CMozillaFamilyStarter(const CSettings& settings, platform::MozillaBrowser browser, platform::Clock& clock,
                          std::string openCommand = {})
        : CBrowserStarter(settings, clock), browser_(browser), openCommand_(std::move(openCommand)) {}
    bool IsAvailable() override;

protected:
    // Makes the profile folder, then opens the site in it and waits until the browser ends.
    // Nothing opens when the folder cannot be made.
    void RunInOwnProfile(const CWebServerControl& webServer);
    // Deletes the profile folder unless the notes keep it; no folder is made afterwards.
    void EndOwnProfile() { profile_.End(notes_ != nullptr); }

private:
    std::string OpenCommand() const;

    const platform::MozillaBrowser browser_;
    const std::string openCommand_;
    RunProfileFolder profile_;
};

class CFirfoxStarter : public CMozillaFamilyStarter {
public:
    explicit CFirfoxStarter(const CSettings& settings, platform::Clock& clock = platform::SystemClock(),
                            std::string openCommand = {});
    void Start(const CWebServerControl& webServer) override;
    void Stop() override;

private:
    std::mutex profileLock_;
    FirefoxProfileFolder profileFolder_;
    bool folderNoted_ = false;  // the notes hold the folder's state: the record's undo restores it
};

class CMozillaStarter : public CMozillaFamilyStarter {
public:
    explicit CMozillaStarter(const CSettings& settings, platform::Clock& clock = platform::SystemClock(),
                             std::string openCommand = {})
        : CMozillaFamilyStarter(settings, platform::MozillaBrowser::Mozilla, clock, std::move(openCommand)) {}
    void Start(const CWebServerControl& webServer) override;
    void Stop() override;

};

// The Chromium family (Chrome, Chromium, Edge, Brave, Vivaldi) in a profile folder of the run's
// own (--user-data-dir), which also keeps it apart from a browser the user has open. The program:
// the one the machine's default browser named, else BrowserPath when set (a portable one on the
// medium), else the installed one. The browser's home is its profile folder, so what it writes
// outside its profile goes with it too. Its sandbox refuses root: a launcher run as root runs it
// as the desktop's user (platform::AccountForSandboxedBrowser), or opens nothing.
class CChromiumStarter : public CBrowserStarter {
public:
    explicit CChromiumStarter(const CSettings& settings, platform::Clock& clock = platform::SystemClock(),
                              std::string program = {})
        : CBrowserStarter(settings, clock), program_(std::move(program)) {}
    bool IsAvailable() override { return !Program().empty(); }
    void Start(const CWebServerControl& webServer) override;
    void Stop() override;

private:
    std::string Program() const;

    const std::string program_;
    RunProfileFolder profile_;
};

// A portable Firefox: the program BrowserPath names, recognised by its windows' "ffp.exe".
class CPortableFirefoxBrowserStarter : public CBrowserStarter {
public:
    using CBrowserStarter::CBrowserStarter;
    bool IsAvailable() override;
    void Start(const CWebServerControl& webServer) override;
    void Stop() override;
};

// The machine's default browser, opened through the starter of its kind. Where no browser can
// open (a Linux machine without a display, or without a browser it names) Start keeps the stack
// running until Stop, as if the browser stayed open until the launcher is closed, and the user
// opens the address the launcher printed.
class CSystemDefaultStarter : public CBrowserStarter {
public:
    explicit CSystemDefaultStarter(const CSettings& settings, platform::Clock& clock = platform::SystemClock())
        : CBrowserStarter(settings, clock) {}
    bool IsAvailable() override { return true; }
    void Start(const CWebServerControl& webServer) override;
    void Stop() override;
    BrowserEnd End() const override;
    std::string NotOpenedReason() const override;

private:
    std::unique_ptr<CBrowserStarter> MakeInnerStarter();
    void WaitUntilStopped();

    mutable std::mutex lock_;
    std::condition_variable stopped_;
    bool stopRequested_ = false;
    std::shared_ptr<CBrowserStarter> inner_;
};

// The starter for a BrowserType code; none for NONE. Codes without a starter of their own use
// the system default browser.
std::unique_ptr<CBrowserStarter> CreateBrowserStarter(int browserCode, const CSettings& settings);

}  // namespace Browser
