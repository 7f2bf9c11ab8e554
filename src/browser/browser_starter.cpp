#include "browser/browser_starter.h"

#include <utility>

#include "browser/browser_commands.h"
#include "config/path_macros.h"
#include "support/folders.h"
#include "platform/browser_account.h"
#include "platform/display.h"
#include "platform/environment.h"
#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "platform/ownership.h"
#include "support/registry.h"
#include "support/trace.h"

namespace Browser {
namespace {

constexpr const char kNoProfileFolder[] = "no profile folder could be made for the browser";

// Looking up a browser only reads the registry, which any account may.
constexpr std::uint32_t kKeyRead = 0x20019;

std::string RegistryText(platform::RegistryKey root, const char* path, const char* name) {
    std::string text;
    CXRegistry key(root, path, /*create=*/false, kKeyRead);
    if (key.IsOpen()) key.ReadString(name, text);
    return text;
}

void SetNoRemote(const char* value) { platform::SetEnvironmentValue("MOZ_NO_REMOTE", std::string(value)); }

}  // namespace

BrowserEnd EndOfBrowserRun(const CProgramRunner::RunEnd& run) {
    // A browser that could not start was reported by the runner; the run goes on as if it ended.
    if (!run.started || run.killed || run.windowFound) return BrowserEnd::Closed;
    return run.ranMs && *run.ranMs < kHandOverWithinMs ? BrowserEnd::HandedOver : BrowserEnd::Closed;
}

void CBrowserStarter::AddProxyException(const std::string& host) {
    std::lock_guard lock(proxyLock_);
    // Once per run: the entry is in the list until Restore, and the list of before is kept.
    if (savedProxyExceptions_) return;
    proxyHost_ = host;
    // A host the user's list holds already is the user's entry: it is neither added nor taken out.
    if (platform::ProxyExceptionListed(host)) return;
    const bool noted = notes_ && platform::ProxyExceptionsOutliveTheLauncher();
    if (noted) notes_->ProxyExceptionAdding(host);
    savedProxyExceptions_ = platform::AddProxyException(host);
    if (noted && !savedProxyExceptions_) notes_->ProxyExceptionRemoved();
}

void CBrowserStarter::RestoreProxyException() {
    std::lock_guard lock(proxyLock_);
    if (!savedProxyExceptions_) return;
    // Where the list outlives the launcher the user may have changed it during the run: only the
    // run's own entry goes, by the record's undo when the notes keep it, else here. The
    // launcher's own environment goes back as it was.
    const bool outlives = platform::ProxyExceptionsOutliveTheLauncher();
    const bool undone = outlives ? notes_ || platform::RemoveProxyException(proxyHost_)
                                 : platform::RestoreProxyExceptions(*savedProxyExceptions_);
    if (undone) savedProxyExceptions_.reset();
}

void CBrowserStarter::RunAndWait(const std::string& command, bool show, int findWindow,
                                 const std::optional<std::string>& exeName) {
    runner_.Run(command, "", CProgramRunner::kWaitForEnd, show, findWindow, settings_.BrowserSize, exeName);
}

// External browser, and the default browser run directly.

bool CExternalBrowserStarter::IsAvailable() { return PathExists(settings_.BrowserPath); }

void CExternalBrowserStarter::Start(const CWebServerControl& webServer) {
    AddProxyException(webServer.SiteHost());
    const std::string program = program_.empty() ? settings_.BrowserPath : "\"" + program_ + "\"";
    RunAndWait(program + " " + webServer.GetSiteUrl(), /*show=*/true, CProgramRunner::kFindByComparison);
}

void CExternalBrowserStarter::Stop() {
    runner_.Close();
    RestoreProxyException();
}

// Internet Explorer

bool CInternetExplorerStarter::IsAvailable() { return platform::InternetExplorerCanExist(); }

void CInternetExplorerStarter::Start(const CWebServerControl& webServer) {
    const std::string registered = RegistryText(
        platform::kRegistryLocalMachine, "SOFTWARE\\Classes\\Applications\\iexplore.exe\\shell\\open\\command", "");
    const std::string version =
        RegistryText(platform::kRegistryLocalMachine, "Software\\Microsoft\\Internet Explorer", "Version");
    const std::string program =
        InternetExplorerProgram(registered, GetSpecialFolder(CSIDL_PROGRAM_FILES), [](const std::string& path) {
            return PathExists(path);
        });
    const std::string command =
        InternetExplorerCommand(program, version, settings_.BrowserSize, webServer.GetSiteUrl());
    AddProxyException(webServer.SiteHost());
    RunAndWait(command, /*show=*/true, CProgramRunner::kFindThroughThread);
}

void CInternetExplorerStarter::Stop() {
    runner_.Close();
    RestoreProxyException();
}

// Firefox and Mozilla

bool CMozillaFamilyStarter::IsAvailable() { return !openCommand_.empty() || platform::MozillaOpenCommand(browser_).has_value(); }

std::string CMozillaFamilyStarter::OpenCommand() const {
    return openCommand_.empty() ? platform::MozillaOpenCommand(browser_).value_or("") : openCommand_;
}

namespace {

// Preferences of the run's profile: the site opens without the browser's first-run pages and
// questions, and it reports nothing home.
constexpr const char kOwnProfilePreferences[] =
    "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
    "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
    "user_pref(\"startup.homepage_override_url\", \"\");\n"
    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
    "user_pref(\"datareporting.policy.firstRunURL\", \"\");\n"
    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n";

}  // namespace

void CMozillaFamilyStarter::RunInOwnProfile(const CWebServerControl& webServer) {
    const std::string profile = profile_.Make(runFolder_, notes_, {{"user.js", kOwnProfilePreferences}});
    if (profile.empty()) return NoteNotOpened(kNoProfileFolder);
    AddProxyException(webServer.SiteHost());
    RunAndWait(MozillaBrowserCommand(OpenCommand(), webServer.GetSiteUrl(), profile), /*show=*/true,
               CProgramRunner::kFindByComparison);
}

CFirfoxStarter::CFirfoxStarter(const CSettings& settings, platform::Clock& clock, std::string openCommand)
    : CMozillaFamilyStarter(settings, platform::MozillaBrowser::Firefox, clock, std::move(openCommand)),
      profileFolder_(platform::MozillaProfileFolders()) {}

// Firefox's own folder is kept as it was: the browser makes its side folders there on a first
// start, and a list the user changes meanwhile must keep the change.
void CFirfoxStarter::Start(const CWebServerControl& webServer) {
    SetNoRemote("1");
    {
        std::lock_guard guard(profileLock_);
        const auto note = [this](const FirefoxFolderState& state) {
            if (!notes_) return;
            notes_->FirefoxFolderKept(state);
            folderNoted_ = true;
        };
        if (!profileFolder_.Keep(note)) {
            if (std::exchange(folderNoted_, false)) notes_->FirefoxFolderRestored();
            return;
        }
    }
    RunInOwnProfile(webServer);
}

// What the notes keep is put back by the record's undo; without notes, here.
void CFirfoxStarter::Stop() {
    runner_.Close();
    RestoreProxyException();
    EndOwnProfile();
    {
        std::lock_guard guard(profileLock_);
        if (!folderNoted_) profileFolder_.Restore("");
    }
    SetNoRemote("0");
}

void CMozillaStarter::Start(const CWebServerControl& webServer) {
    SetNoRemote("1");
    RunInOwnProfile(webServer);
}

void CMozillaStarter::Stop() {
    runner_.Close();
    EndOwnProfile();
    SetNoRemote("0");
    RestoreProxyException();
}

// The Chromium family

std::string CChromiumStarter::Program() const {
    if (!program_.empty()) return program_;
    if (!settings_.BrowserPath.empty()) return PathExists(settings_.BrowserPath) ? settings_.BrowserPath : "";
    return platform::FindChromiumProgram().value_or("");
}

void CChromiumStarter::Start(const CWebServerControl& webServer) {
    const std::string program = Program();
    const platform::SandboxedBrowserAccount account = platform::AccountForSandboxedBrowser();
    if (!account.asLauncher && !account.account) {
        WriteLog(kTraceFile, "%s does not run as root and no desktop user owns the display (SUDO_UID, XAUTHORITY): "
                             "the browser is not opened\n", program.c_str());
        return NoteNotOpened("the browser does not run as root and no desktop user was found");
    }
    const std::string profile = profile_.Make(runFolder_, notes_, {}, account.account);
    if (profile.empty()) return NoteNotOpened(kNoProfileFolder);
    // The browser's home is its profile: what it keeps outside the profile folder (certificate
    // stores, caches, desktop files, its temporary files) stays in the run too, and a browser run
    // as the desktop's user needs no folder of the launcher's.
    const std::string separator(1, platform::FolderSeparator());
    runner_.SetEnvironment({"HOME=" + profile, "TMPDIR=" + profile, "XDG_CONFIG_HOME=" + profile + separator + ".config",
                            "XDG_CACHE_HOME=" + profile + separator + ".cache",
                            "XDG_DATA_HOME=" + profile + separator + ".local"});
    runner_.SetAccount(account.account);
    if (account.account)
        WriteLog(kTraceFile, "the browser runs as %s, the desktop's user\n", account.account->name.c_str());
    AddProxyException(webServer.SiteHost());
    RunAndWait(ChromiumBrowserCommand(program, webServer.GetSiteUrl(), profile, settings_.BrowserSize),
               /*show=*/true, CProgramRunner::kFindByComparison);
}

void CChromiumStarter::Stop() {
    runner_.Close();
    RestoreProxyException();
    profile_.End(notes_ != nullptr);
}

// Portable Firefox

bool CPortableFirefoxBrowserStarter::IsAvailable() { return PathExists(settings_.BrowserPath); }

void CPortableFirefoxBrowserStarter::Start(const CWebServerControl& webServer) {
    AddProxyException(webServer.SiteHost());
    RunAndWait(settings_.BrowserPath + " " + webServer.GetSiteUrl(), /*show=*/true, CProgramRunner::kFindByComparison,
               std::string("ffp.exe"));
}

void CPortableFirefoxBrowserStarter::Stop() {
    runner_.Close();
    RestoreProxyException();
}

// System default

std::unique_ptr<CBrowserStarter> CSystemDefaultStarter::MakeInnerStarter() {
    if (!platform::HasDisplay()) {
        WriteLog(kTraceFile, "no display for a browser: the stack runs until the launcher is closed\n");
        return nullptr;
    }
    const DefaultBrowserChoice choice =
        ChooseDefaultBrowser(platform::FindWebPageBrowser(), platform::InternetExplorerCanExist());
    switch (choice.starter) {
        case DefaultBrowserStarter::Mozilla: return std::make_unique<CMozillaStarter>(settings_, clock_, choice.command);
        case DefaultBrowserStarter::Firefox: return std::make_unique<CFirfoxStarter>(settings_, clock_, choice.command);
        case DefaultBrowserStarter::Chromium: return std::make_unique<CChromiumStarter>(settings_, clock_, choice.command);
        case DefaultBrowserStarter::InternetExplorer: return std::make_unique<CInternetExplorerStarter>(settings_, clock_);
        case DefaultBrowserStarter::Direct: return std::make_unique<CExternalBrowserStarter>(settings_, choice.command);
        case DefaultBrowserStarter::None: break;
    }
    WriteLog(kTraceFile, "the machine names no browser: the stack runs until the launcher is closed\n");
    return nullptr;
}

void CSystemDefaultStarter::Start(const CWebServerControl& webServer) {
    std::shared_ptr<CBrowserStarter> inner = MakeInnerStarter();
    if (inner) {
        inner->SetChangeNotes(notes_);
        inner->SetRunFolder(runFolder_);
    }
    {
        std::lock_guard guard(lock_);
        if (stopRequested_) return;
        inner_ = inner;
    }
    if (inner)
        inner->Start(webServer);
    else
        WaitUntilStopped();
}

BrowserEnd CSystemDefaultStarter::End() const {
    std::lock_guard guard(lock_);
    return inner_ ? inner_->End() : BrowserEnd::NotOpened;
}

// Without a browser of the machine's the launcher already said where the site is.
std::string CSystemDefaultStarter::NotOpenedReason() const {
    std::lock_guard guard(lock_);
    return inner_ ? inner_->NotOpenedReason() : std::string();
}

void CSystemDefaultStarter::WaitUntilStopped() {
    std::unique_lock guard(lock_);
    stopped_.wait(guard, [&] { return stopRequested_; });
}

void CSystemDefaultStarter::Stop() {
    std::shared_ptr<CBrowserStarter> inner;
    {
        std::lock_guard guard(lock_);
        stopRequested_ = true;
        inner = inner_;
    }
    stopped_.notify_all();
    if (inner) inner->Stop();
}

std::unique_ptr<CBrowserStarter> CreateBrowserStarter(int browserCode, const CSettings& settings) {
    switch (browserCode) {
        case kBrowserNone: return nullptr;
        case kBrowserExternal: return std::make_unique<CExternalBrowserStarter>(settings);
        case kBrowserIExplorer: return std::make_unique<CInternetExplorerStarter>(settings);
        case kBrowserMozilla: return std::make_unique<CMozillaStarter>(settings);
        case kBrowserFirefox: return std::make_unique<CFirfoxStarter>(settings);
        case kBrowserPortableFirefox: return std::make_unique<CPortableFirefoxBrowserStarter>(settings);
        case kBrowserChromium: return std::make_unique<CChromiumStarter>(settings);
        default: return std::make_unique<CSystemDefaultStarter>(settings);
    }
}

}  // namespace Browser
