// The browser starters with stand-in browsers installed where each build looks for them (Linux:
// the search path; Windows: the registry's open commands): each starter opens the site, is
// watched until its browser ends, and Stop undoes everything the run changed on the machine.
#include "browser/browser_starter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

#include "browser/browser_session.h"
#include "support/folders.h"
#include "platform/browsers.h"
#include "platform/environment.h"
#include "platform/ownership.h"
#include "platform/process.h"
#include "platform/proxy_exceptions.h"
#include "platform/registry.h"
#include "support/registry.h"
#include "support/registry_value_scope.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kProfileName = "TarnelSite";

// A path from the program's own UTF-8 text.
fs::path FsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string ExeSuffix() { return platform::ProcessNamesCarryExeExtension() ? ".exe" : ""; }
std::string HelperProgram(const std::string& name) { return testing_support::HelperDir() + name + ExeSuffix(); }

// Launcher environment values changed for one test, put back as they were when it ends.
class EnvironmentChanges {
public:
    EnvironmentChanges() = default;
    EnvironmentChanges(const EnvironmentChanges&) = delete;
    EnvironmentChanges& operator=(const EnvironmentChanges&) = delete;
    ~EnvironmentChanges() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) platform::SetEnvironmentValue(it->first, it->second);
    }
    void Set(const std::string& name, const std::optional<std::string>& value) {
        if (std::none_of(saved_.begin(), saved_.end(), [&](const auto& entry) { return entry.first == name; }))
            saved_.emplace_back(name, platform::GetEnvironmentValue(name));
        platform::SetEnvironmentValue(name, value);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A clock on which every wait takes at most two real milliseconds: the window search passes in a
// blink, while the process watchers still give the CPU away.
class BriefClock final : public platform::Clock {
public:
    std::uint64_t NowMs() const override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count()) +
               skipped_.load();
    }
    void SleepMs(std::uint32_t ms) override {
        const std::uint32_t real = std::min<std::uint32_t>(ms, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(real));
        skipped_ += ms - real;
    }

private:
    std::atomic<std::uint64_t> skipped_{0};
};

// One start of the stand-in browser as its save shows it.
struct StandInRun {
    std::vector<std::string> arguments;
    std::string noRemote;
    std::string home;
    std::string window;

    bool Has(const std::string& argument) const {
        return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
    }
    // The argument that follows the first one equal to argument; empty when none.
    std::string After(const std::string& argument) const {
        const auto at = std::find(arguments.begin(), arguments.end(), argument);
        return at == arguments.end() || at + 1 == arguments.end() ? "" : *(at + 1);
    }
    std::string Joined() const {
        std::string text;
        for (const auto& argument : arguments) text += "[" + argument + "]";
        return text;
    }
};

std::vector<StandInRun> ReadRuns(const std::string& path) {
    std::vector<StandInRun> runs;
    std::ifstream save(path, std::ios::binary);
    for (std::string line; std::getline(save, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "run") {
            runs.emplace_back();
        } else if (runs.empty() || line == "end") {
            continue;
        } else if (line.rfind("MOZ_NO_REMOTE=", 0) == 0) {
            runs.back().noRemote = line.substr(14);
        } else if (line.rfind("HOME=", 0) == 0) {
            runs.back().home = line.substr(5);
        } else if (line.rfind("window=", 0) == 0) {
            runs.back().window = line.substr(7);
        } else {
            runs.back().arguments.push_back(line);
        }
    }
    return runs;
}

std::optional<std::string> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The user's proxy exceptions as they stand, read by adding a probe entry and taking it out again.
platform::SavedProxyExceptions ProxyExceptions() {
    const auto saved = platform::AddProxyException("probe.invalid");
    if (!saved) return {};
    platform::RestoreProxyExceptions(*saved);
    return *saved;
}

// The entries of a folder whose names end in ".<profile name>".
std::vector<std::string> ProfileFolders(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(FsPath(folder), error)) {
        const std::string name = entry.path().filename().string();
        const std::string end = std::string(".") + kProfileName;
        if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
            names.push_back(name);
    }
    return names;
}

fs::path WithoutEndSeparator(const std::string& folder) { return FsPath(WithoutTrailingSeparators(folder)); }

// Runs Start on a thread of its own, as the launcher's runner does, and tells whether it returned.
class StartOnThread {
public:
    StartOnThread(Browser::CBrowserStarter& starter, const CWebServerControl& web)
        : done_(std::async(std::launch::async, [&starter, &web] { starter.Start(web); })) {}
    bool ReturnedWithin(int ms) { return done_.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready; }

private:
    std::future<void> done_;
};

// The stand-in browsers installed where this build looks for them, in a machine of the test's
// own: Linux gets a home, configuration, cache and data folders in the test's folder and the
// stand-ins first on the search path; Windows gets the browsers' open commands in the registry
// and an empty Mozilla folder in the application-data folder (removed again afterwards).
class StandInMachine {
public:
    struct Browsers {
        bool firefox = true;
        bool mozilla = true;
    };
    explicit StandInMachine(Browsers browsers) {
        fs::create_directories(temp_.Fs("bin"));
        const std::string standIn = HelperProgram("tarnel_stand_in_firefox");
#ifdef _WIN32
        if (browsers.firefox) Install(standIn, "firefox.exe", "FirefoxHTML\\shell\\open\\command");
        if (browsers.mozilla) Install(standIn, "seamonkey.exe", "MozillaHTML\\shell\\open\\command");
        // The run's own proxy exceptions next to one of the user's.
        keys_.push_back(std::make_unique<RegistryValueScope>(
            platform::kRegistryCurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
            "ProxyOverride", "<local> example.invalid"));
        mozillaFolder_ = WithoutEndSeparator(platform::MozillaProfileFolders().firefox).parent_path();
        mozillaFolderExisted_ = fs::exists(mozillaFolder_);
#else
        if (browsers.firefox) Install(standIn, "firefox");
        if (browsers.mozilla) Install(standIn, "seamonkey");
        const std::string home = temp_.Path("home");
        // Only the test's programs: a browser of the machine is never found.
        env_.Set("PATH", temp_.Path("bin"));
        env_.Set("HOME", home);
        env_.Set("XDG_CONFIG_HOME", home + "/.config");
        env_.Set("XDG_CACHE_HOME", home + "/.cache");
        env_.Set("XDG_DATA_HOME", home + "/.local/share");
        // The machine's own desktop settings are never read.
        env_.Set("XDG_CONFIG_DIRS", home + "/etc-xdg");
        env_.Set("XDG_DATA_DIRS", home + "/usr-share");
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "BROWSER", "NO_PROXY"})
            env_.Set(name, std::nullopt);
        env_.Set("no_proxy", "localhost,example.invalid");
        fs::create_directories(FsPath(home));
#endif
        env_.Set("TARNEL_BROWSER_SAVE", temp_.Path("save.txt"));
        env_.Set("TARNEL_BROWSER_HOLD_MS", "0");
    }
    ~StandInMachine() {
#ifdef _WIN32
        std::error_code error;
        if (!mozillaFolderExisted_) fs::remove_all(mozillaFolder_, error);
#endif
    }
    StandInMachine(const StandInMachine&) = delete;
    StandInMachine& operator=(const StandInMachine&) = delete;

    // Windows: the prefix must not hold a Mozilla folder of its own, which the test would change.
    bool Usable() const {
#ifdef _WIN32
        return !mozillaFolderExisted_ && std::all_of(keys_.begin(), keys_.end(), [](const auto& key) { return key->Written(); });
#else
        return true;
#endif
    }

    // Makes the stand-in create its profiles where the starter looks for them.
    void ProfilesFor(platform::MozillaBrowser browser) {
        const platform::MozillaFolders folders = platform::MozillaProfileFolders();
        if (browser == platform::MozillaBrowser::Firefox) {
            env_.Set("TARNEL_STAND_IN_PROFILES", folders.firefoxProfiles);
            env_.Set("TARNEL_STAND_IN_LIST_FOLDER", folders.firefox);
        } else {
            env_.Set("TARNEL_STAND_IN_PROFILES", folders.mozillaProfiles);
            env_.Set("TARNEL_STAND_IN_LIST_FOLDER", temp_.Path("mozilla-list"));
        }
    }

    // Copies a helper program into the test's program folder under another name.
    std::string Install(const std::string& helper, const std::string& name) {
        const fs::path target = temp_.Fs("bin/" + name);
        fs::copy_file(FsPath(helper), target, fs::copy_options::overwrite_existing);
        fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
        return testing_support::Utf8(target);
    }
#ifdef _WIN32
    // Installs the program and registers it as that key's open command, as the browser's set-up does.
    void Install(const std::string& helper, const std::string& name, const std::string& key) {
        const std::string program = Install(helper, name);
        keys_.push_back(std::make_unique<RegistryValueScope>(platform::kRegistryClassesRoot, key, "",
                                                             "\"" + program + "\" -osint -url \"%1\""));
    }
    void SetRegistry(platform::RegistryKey root, const std::string& key, const std::string& name, const std::string& value) {
        keys_.push_back(std::make_unique<RegistryValueScope>(root, key, name, value));
    }
#endif

    EnvironmentChanges& Environment() { return env_; }
    const TempFolder& Temp() const { return temp_; }
    std::vector<StandInRun> Runs() const { return ReadRuns(temp_.Path("save.txt")); }

private:
    TempFolder temp_;
    EnvironmentChanges env_;
#ifdef _WIN32
    std::vector<std::unique_ptr<RegistryValueScope>> keys_;
    fs::path mozillaFolder_;
    bool mozillaFolderExisted_ = false;
#endif
};

CSettings SiteSettings() {
    CSettings settings;
    settings.HostName = "127.0.0.1";
    settings.DefaultFile = "index.php";
    settings.ServerName = kProfileName;
    return settings;
}

// The one run of a Mozilla-family start: the browser opens the site in the run's profile folder,
// makes no profile of the user's, and joins no browser the user has open.
void ExpectBrowserInTheRunsProfile(const std::vector<StandInRun>& runs, const std::string& url,
                                   const std::string& profileFolder) {
    ASSERT_EQ(runs.size(), 1u);
    const StandInRun& browser = runs[0];
    EXPECT_EQ(browser.After("-url"), url) << browser.Joined();
    EXPECT_TRUE(browser.Has("-no-remote")) << browser.Joined();
    EXPECT_EQ(browser.After("-profile"), profileFolder) << browser.Joined();
    EXPECT_FALSE(browser.Has("-osint") || browser.Has("-CreateProfile") || browser.Has("-p")) << browser.Joined();
    EXPECT_EQ(browser.noRemote, "1");
    if (platform::ProcessNamesCarryExeExtension()) {
        EXPECT_EQ(browser.window, "shown");
    }
}

// Firefox's folder in the states a user's machine may hold it. The list has a line longer than
// 99 characters and no final line break: it must come back byte for byte all the same.
struct MozillaCase {
    const char* name;
    platform::MozillaBrowser browser;
    bool firefoxFolderExists;
    bool recorded;             // a run's record hears of the changes and undoes them
    bool usersProfileOfTheName;  // the user has a Mozilla profile folder of the run's name already
};
void PrintTo(const MozillaCase& c, std::ostream* out) { *out << c.name; }

class BrowserStarterMozilla : public ::testing::TestWithParam<MozillaCase> {};

// What the starter announced for the run's record, in order; the folder's state as Firefox's
// profile list held it at that moment.
class NotesLog : public BrowserChangeNotes {
public:
    explicit NotesLog(fs::path list) : list_(std::move(list)) {}
    void ProxyExceptionAdding(const std::string& host) override { events.push_back("proxy adding " + host); }
    void ProxyExceptionRemoved() override { events.push_back("proxy removed"); }
    void FirefoxFolderKept(const FirefoxFolderState& state) override {
        events.push_back("firefox kept " + state.profileName);
        kept = state;
        listWhenKept = ReadBytes(list_);
    }
    void FirefoxFolderRestored() override { events.push_back("firefox restored"); }
    void ProfileFolderMade(const std::string& folder, const std::string& identity) override {
        events.push_back("profile made");
        profile = folder;
        profileIdentity = identity;
    }

    // Undoes what was announced, as the run's record does at the shutdown or after a kill: what
    // the starter announced must be enough.
    void UndoAsTheRecordWould(const std::string& host) const {
        if (std::count(events.begin(), events.end(), "proxy adding " + host) != 0) {
            EXPECT_TRUE(platform::RemoveProxyException(host));
        }
        if (!profile.empty()) {
            ASSERT_EQ(platform::FolderIdentity(profile), profileIdentity);
            EXPECT_TRUE(DeleteFolderTree(profile));
        }
        if (kept) {
            EXPECT_TRUE(FirefoxProfileFolder::FromRecord(*kept).Restore(kept->profileName));
        }
    }

    std::vector<std::string> events;
    std::optional<FirefoxFolderState> kept;
    std::string profile;
    std::string profileIdentity;
    std::optional<std::string> listWhenKept;

private:
    fs::path list_;
};

const std::string kUserList = "[General]\r\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=" +
                              std::string(120, 'p') + ".default\nDefault=1";

TEST_P(BrowserStarterMozilla, OpensTheSiteInAProfileOfItsOwnAndUndoesEverything) {
    const MozillaCase& c = GetParam();
    StandInMachine machine({});
    if (!machine.Usable()) GTEST_SKIP() << "the wine prefix holds a Mozilla folder or refuses the registry keys";
    const bool firefox = c.browser == platform::MozillaBrowser::Firefox;
    const platform::MozillaFolders folders = platform::MozillaProfileFolders();
    const fs::path firefoxFolder = WithoutEndSeparator(folders.firefox);
    const fs::path list = firefoxFolder / "profiles.ini";
    if (c.firefoxFolderExists) {
        fs::create_directories(firefoxFolder / "Profile Groups");
        std::ofstream(list, std::ios::binary) << kUserList;
        std::ofstream(firefoxFolder / "Profile Groups" / "0000user.sqlite", std::ios::binary) << "the user's group";
    }
    machine.ProfilesFor(c.browser);
    const std::string profiles = firefox ? folders.firefoxProfiles : folders.mozillaProfiles;
    const std::string usersProfile = std::string("user0001.") + kProfileName;
    if (c.usersProfileOfTheName) {
        fs::create_directories(FsPath(profiles) / usersProfile);
        std::ofstream(FsPath(profiles) / usersProfile / "prefs.js", std::ios::binary) << "the user's own";
    }
    const std::vector<std::string> before = ProfileFolders(profiles);
    const auto proxyBefore = ProxyExceptions();
    platform::SetEnvironmentValue("MOZ_NO_REMOTE", std::nullopt);

    const CSettings settings = SiteSettings();
    CWebServerControl web(settings);
    BriefClock clock;
    std::unique_ptr<Browser::CMozillaFamilyStarter> starter;
    if (firefox)
        starter = std::make_unique<Browser::CFirfoxStarter>(settings, clock);
    else
        starter = std::make_unique<Browser::CMozillaStarter>(settings, clock);
    ASSERT_TRUE(starter->IsAvailable());
    TempFolder run;  // the run folder, with a blank and other letters on its way as users' may have
    fs::create_directories(run.Fs("Kalvoro Ünï"));
    starter->SetRunFolder(run.Path("Kalvoro Ünï/"));
    const std::string ownProfile = run.Path("Kalvoro Ünï/browser-profile");
    NotesLog notes(list);
    if (c.recorded) starter->SetChangeNotes(&notes);
    {
        StartOnThread start(*starter, web);
        ASSERT_TRUE(start.ReturnedWithin(60000)) << "Start must return once the browser has ended";
    }
    ExpectBrowserInTheRunsProfile(machine.Runs(), web.GetSiteUrl(), ownProfile);
    EXPECT_TRUE(fs::exists(FsPath(ownProfile) / "prefs.js")) << "the browser used the run's profile";
    EXPECT_EQ(ProfileFolders(profiles), before) << "no profile of the user's is made";
    if (firefox) {
        EXPECT_TRUE(fs::exists(firefoxFolder / "Crash Reports")) << "the stand-in made its first-start folder";
        EXPECT_EQ(ReadBytes(list), c.firefoxFolderExists ? std::optional(kUserList) : std::nullopt)
            << "the user's profile list is not touched";
    }

    starter->Stop();
    starter->Stop();
    // Each change that would outlive the launcher is announced before it is made; with a record
    // to keep them, the starter leaves their undoing to it.
    std::vector<std::string> expected;
    const bool proxyOutlives = platform::ProxyExceptionsOutliveTheLauncher();
    if (c.recorded) {
        if (firefox) expected.push_back("firefox kept ");
        expected.push_back("profile made");
        if (proxyOutlives) expected.push_back("proxy adding " + settings.HostName);
        EXPECT_EQ(notes.profile, ownProfile);
        EXPECT_TRUE(fs::exists(FsPath(ownProfile))) << "the profile waits for the record's undo";
        notes.UndoAsTheRecordWould(settings.HostName);
    }
    EXPECT_EQ(notes.events, expected);
    if (firefox && c.recorded) {
        ASSERT_TRUE(notes.kept.has_value());
        EXPECT_EQ(notes.listWhenKept, c.firefoxFolderExists ? std::optional(kUserList) : std::nullopt)
            << "announced before the run changed the list";
        ASSERT_EQ(notes.kept->lists.size(), 2u);
        EXPECT_EQ(notes.kept->lists[0].contents, notes.listWhenKept);
    }
    EXPECT_FALSE(fs::exists(FsPath(ownProfile))) << "the run's profile is deleted";
    EXPECT_EQ(ProfileFolders(profiles), before) << "the user's profiles stay";
    EXPECT_EQ(platform::GetEnvironmentValue("MOZ_NO_REMOTE"), "0");
    EXPECT_EQ(ProxyExceptions().places, proxyBefore.places) << "the proxy exceptions are as before";
    if (firefox) {
        EXPECT_FALSE(fs::exists(firefoxFolder / "Crash Reports")) << "the first-start folder the run made is gone";
        EXPECT_FALSE(fs::exists(fs::path(list.string() + ".kvr"))) << "no backup is left";
        if (c.firefoxFolderExists) {
            EXPECT_EQ(ReadBytes(list), kUserList) << "the profile list is back byte for byte";
            EXPECT_TRUE(fs::exists(firefoxFolder / "Profile Groups" / "0000user.sqlite")) << "the user's own group stays";
        } else {
            EXPECT_FALSE(fs::exists(firefoxFolder)) << "Firefox's folder, made by the run, is gone";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    BrowserStarter, BrowserStarterMozilla,
    ::testing::Values(MozillaCase{"FirefoxWithItsFolder", platform::MozillaBrowser::Firefox, true, true, false},
                      MozillaCase{"FirefoxNeverRunBefore", platform::MozillaBrowser::Firefox, false, true, false},
                      MozillaCase{"FirefoxWithoutRecord", platform::MozillaBrowser::Firefox, true, false, false},
                      MozillaCase{"Mozilla", platform::MozillaBrowser::Mozilla, false, true, false},
                      MozillaCase{"MozillaWithoutRecord", platform::MozillaBrowser::Mozilla, false, false, false},
                      MozillaCase{"MozillaBesideTheUsersProfileOfTheName", platform::MozillaBrowser::Mozilla, false,
                                  true, true},
                      MozillaCase{"FirefoxBesideTheUsersProfileOfTheName", platform::MozillaBrowser::Firefox, true,
                                  true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The user closes the launcher while the browser is still open: Stop ends the browser, which
// lets the waiting Start return, and undoes the run as after a normal end.
TEST(BrowserStarterFirefox, StopWhileTheBrowserIsOpenEndsItAndStartReturns) {
    StandInMachine machine({});
    if (!machine.Usable()) GTEST_SKIP() << "the wine prefix holds a Mozilla folder or refuses the registry keys";
    machine.ProfilesFor(platform::MozillaBrowser::Firefox);
    machine.Environment().Set("TARNEL_BROWSER_HOLD_MS", "30000");
    const auto proxyBefore = ProxyExceptions();
    const CSettings settings = SiteSettings();
    CWebServerControl web(settings);
    BriefClock clock;
    Browser::CFirfoxStarter starter(settings, clock);
    TempFolder run;
    starter.SetRunFolder(run.Path());
    const std::string ownProfile = run.Path("browser-profile");

    StartOnThread start(starter, web);
    ASSERT_TRUE(WaitUntil([&] { return machine.Runs().size() == 1; }, 30000)) << "the browser did not open";
    EXPECT_FALSE(start.ReturnedWithin(300)) << "Start waits while the browser is open";
    ASSERT_FALSE(ProxyExceptions().places.empty());
    const std::string during = ProxyExceptions().places.front().second.value_or("");
    EXPECT_NE(during.find("127.0.0.1"), std::string::npos) << "the site is kept out of the proxy: " << during;
    EXPECT_TRUE(fs::exists(FsPath(ownProfile)));
    // Where the list outlives the launcher, the user adds an entry of their own meanwhile: it stays.
    const bool outlives = platform::ProxyExceptionsOutliveTheLauncher();
    if (outlives) {
        ASSERT_TRUE(platform::AddProxyException("user-added.invalid").has_value());
    }

    const auto stopped = std::chrono::steady_clock::now();
    starter.Stop();
    EXPECT_TRUE(start.ReturnedWithin(15000)) << "Stop ends the browser";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(15));
    starter.Stop();
    EXPECT_EQ(machine.Runs().size(), 1u) << "no browser opens after Stop";
    EXPECT_FALSE(fs::exists(FsPath(ownProfile))) << "without a record the starter deletes the run's profile";
    if (outlives) {
        const std::string after = ProxyExceptions().places.front().second.value_or("");
        EXPECT_NE(after.find("user-added.invalid"), std::string::npos) << "the user's entry went: " << after;
        EXPECT_TRUE(platform::RemoveProxyException("user-added.invalid"));
    }
    EXPECT_EQ(ProxyExceptions().places, proxyBefore.places);
    EXPECT_EQ(platform::GetEnvironmentValue("MOZ_NO_REMOTE"), "0");
}

// The Chromium family opens the site in a profile folder of the run's own, as its home, and the
// folder goes with the run: deleted by Stop, or left to the record's undo when a record keeps
// it. Run as root, the browser (whose sandbox refuses root) runs as the desktop's user in a
// folder beside the run folder that the user owns; with no desktop user it is not opened.
TEST(BrowserStarterChromium, OpensTheSiteInAProfileOfItsOwnThatGoesWithTheRun) {
    struct Case {
        const char* name;
        bool throughBrowserPath;  // else the installed one (Linux: the search path)
        bool recorded;
        bool desktopUser;  // root only: SUDO_UID names an unprivileged account
    };
    const Case cases[] = {
        {"BrowserPath", true, false, true},
        {"installed, recorded", false, true, true},
        {"root without a desktop user", true, false, false},
    };
#ifdef _WIN32
    const bool root = false;
#else
    const bool root = geteuid() == 0;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!root && !c.desktopUser) continue;
        if (platform::ProcessNamesCarryExeExtension() && !c.throughBrowserPath) continue;
        StandInMachine machine({.firefox = false, .mozilla = false});
        const std::string program = machine.Install(HelperProgram("tarnel_stand_in_firefox"), "chromium" + ExeSuffix());
#ifndef _WIN32
        const uid_t nobody = 65534;
        if (root) {
            // The desktop's user runs the browser: it must reach the program and the save file.
            machine.Environment().Set("SUDO_UID", c.desktopUser ? std::to_string(nobody) : std::string());
            machine.Environment().Set("XAUTHORITY", std::nullopt);
            for (const std::string& folder : {machine.Temp().Path(), machine.Temp().Path("bin")})
                fs::permissions(FsPath(folder), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                                    fs::perms::group_read | fs::perms::group_exec);
            fs::create_directories(FsPath(machine.Temp().Path("shared")));
            fs::permissions(FsPath(machine.Temp().Path("shared")), fs::perms::all);
            machine.Environment().Set("TARNEL_BROWSER_SAVE", machine.Temp().Path("shared/save.txt"));
        }
#endif
        CSettings settings = SiteSettings();
        settings.BrowserSize = "800x600";
        if (c.throughBrowserPath) settings.BrowserPath = program;
        CWebServerControl web(settings);
        BriefClock clock;
        Browser::CChromiumStarter starter(settings, clock);
        ASSERT_TRUE(starter.IsAvailable());
        TempFolder run;
        starter.SetRunFolder(run.Path());
        NotesLog notes(run.Fs("no-list"));
        if (c.recorded) starter.SetChangeNotes(&notes);
        const std::string profile = root ? testing_support::Utf8(WithoutEndSeparator(run.Path())) + ".browser-profile"
                                         : run.Path("browser-profile");
        {
            StartOnThread start(starter, web);
            ASSERT_TRUE(start.ReturnedWithin(60000));
        }
        const std::string save = root ? machine.Temp().Path("shared/save.txt") : machine.Temp().Path("save.txt");
        const auto runs = ReadRuns(save);
        if (!c.desktopUser) {
            EXPECT_TRUE(runs.empty()) << "Chromium does not run as root";
            EXPECT_EQ(starter.End(), Browser::BrowserEnd::NotOpened);
            EXPECT_NE(starter.NotOpenedReason().find("root"), std::string::npos) << "the user is told why";
            EXPECT_FALSE(fs::exists(FsPath(profile)));
            starter.Stop();
            continue;
        }
        ASSERT_EQ(runs.size(), 1u);
        const StandInRun& browser = runs[0];
        EXPECT_TRUE(browser.Has("--user-data-dir=" + profile)) << browser.Joined();
        EXPECT_TRUE(browser.Has("--new-window") && browser.Has("--no-first-run") && browser.Has("--window-size=800,600"))
            << browser.Joined();
        EXPECT_EQ(browser.arguments.back(), web.GetSiteUrl());
        EXPECT_EQ(browser.home, profile) << "the browser's home is its profile";
        ASSERT_TRUE(fs::exists(FsPath(profile) / "Local State"));
#ifndef _WIN32
        if (root) {
            struct stat status{};
            ASSERT_EQ(stat((profile + "/Local State").c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, nobody) << "the browser ran as the desktop's user";
        }
#endif
        starter.Stop();
        starter.Stop();
        if (c.recorded) {
            EXPECT_EQ(notes.profile, profile);
            EXPECT_TRUE(fs::exists(FsPath(profile))) << "the record's undo deletes it";
            notes.UndoAsTheRecordWould(settings.HostName);
        }
        EXPECT_FALSE(fs::exists(FsPath(profile)));
    }
}

// Each starter tells whether its browser is on this machine; the session replaces one that is
// not by the machine's default browser.
TEST(BrowserStarterAvailability, EachStarterKnowsWhetherItsBrowserIsThere) {
    {
        StandInMachine machine({.firefox = false, .mozilla = false});
        const CSettings settings = SiteSettings();
        EXPECT_FALSE(Browser::CFirfoxStarter(settings).IsAvailable());
        EXPECT_FALSE(Browser::CMozillaStarter(settings).IsAvailable());
    }
    {
        StandInMachine machine({.firefox = true, .mozilla = false});
        const CSettings settings = SiteSettings();
        EXPECT_TRUE(Browser::CFirfoxStarter(settings).IsAvailable());
        EXPECT_FALSE(Browser::CMozillaStarter(settings).IsAvailable());
    }
    {
        StandInMachine machine({.firefox = false, .mozilla = true});
        const CSettings settings = SiteSettings();
        EXPECT_FALSE(Browser::CFirfoxStarter(settings).IsAvailable());
        EXPECT_TRUE(Browser::CMozillaStarter(settings).IsAvailable());
    }
    CSettings portable = SiteSettings();
    portable.BrowserPath = HelperProgram("tarnel_stand_in_firefox");
    EXPECT_TRUE(Browser::CPortableFirefoxBrowserStarter(portable).IsAvailable());
    portable.BrowserPath += "-missing";
    EXPECT_FALSE(Browser::CPortableFirefoxBrowserStarter(portable).IsAvailable());
    portable.BrowserPath.clear();
    EXPECT_FALSE(Browser::CPortableFirefoxBrowserStarter(portable).IsAvailable());

    EXPECT_EQ(Browser::CInternetExplorerStarter(SiteSettings()).IsAvailable(), platform::ProcessNamesCarryExeExtension())
        << "Internet Explorer exists on Windows only";
}

// Mozilla is chosen but not installed; the machine's default browser is Firefox, which the
// fallback then opens in a profile of its own.
TEST(BrowserStarterAvailability, SessionFallsBackToTheDefaultBrowser) {
    StandInMachine machine({.firefox = true, .mozilla = false});
    if (!machine.Usable()) GTEST_SKIP() << "the wine prefix holds a Mozilla folder or refuses the registry keys";
    machine.ProfilesFor(platform::MozillaBrowser::Firefox);
#ifdef _WIN32
    machine.SetRegistry(platform::kRegistryClassesRoot, ".html", "", "FirefoxHTML");
#else
    machine.Environment().Set("DISPLAY", ":99");
    machine.Environment().Set("BROWSER", machine.Temp().Path("bin/firefox"));
#endif
    CSettings settings = SiteSettings();
    settings.BrowserType = kBrowserMozilla;
    CWebServerControl web(settings);
    BrowserSession session;
    TempFolder run;
    auto opened = std::async(std::launch::async, [&] { session.Open(settings, web, run.Path()); });
    // The session's starters run on the machine's clock: the launcher's close (Stop) cuts the
    // window search short.
    const bool browserOpened = WaitUntil([&] { return machine.Runs().size() == 1; }, 30000);
    session.Stop();
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    ASSERT_TRUE(browserOpened);
    const auto runs = machine.Runs();
    ASSERT_EQ(runs.size(), 1u) << "Firefox, the default, opened the site in the run's profile";
    EXPECT_EQ(runs[0].After("-url"), web.GetSiteUrl());
    EXPECT_EQ(runs[0].After("-profile"), run.Path("browser-profile"));
    EXPECT_FALSE(run.Exists("browser-profile"));
}

#ifdef _WIN32
constexpr const char* kInternetExplorerCommandKey = "SOFTWARE\\Classes\\Applications\\iexplore.exe\\shell\\open\\command";
constexpr const char* kInternetExplorerKey = "Software\\Microsoft\\Internet Explorer";

// Internet Explorer as the registry names it: the site's address where "%1" stood, kiosk mode for
// a KIOSK window, and a session of its own for version 8 only.
TEST(BrowserStarterInternetExplorer, OpensTheRegisteredCommandWithItsOptions) {
    struct Case {
        const char* version;
        const char* size;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"8", "", {"-nomerge"}},
        {"8.0.7601.17514", "kiosk", {"-k", "-nomerge"}},
        {"9.11.9600", "KIOSK", {"-k"}},
        {"7", "800x600", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.size);
        StandInMachine machine({.firefox = false, .mozilla = false});
        const std::string program = machine.Install(HelperProgram("tarnel_stand_in_firefox"), "iexplore.exe");
        machine.SetRegistry(platform::kRegistryLocalMachine, kInternetExplorerCommandKey, "", "\"" + program + "\" %1");
        machine.SetRegistry(platform::kRegistryLocalMachine, kInternetExplorerKey, "Version", c.version);
        const auto proxyBefore = ProxyExceptions();
        CSettings settings = SiteSettings();
        settings.BrowserSize = c.size;
        CWebServerControl web(settings);
        Browser::CInternetExplorerStarter starter(settings);
        {
            StartOnThread start(starter, web);
            ASSERT_TRUE(start.ReturnedWithin(30000));
        }
        const auto runs = machine.Runs();
        ASSERT_EQ(runs.size(), 1u);
        std::vector<std::string> expected{web.GetSiteUrl()};
        expected.insert(expected.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(runs[0].arguments, expected);
        starter.Stop();
        EXPECT_EQ(ProxyExceptions().places, proxyBefore.places);
    }
}

// The owner of web pages picks the starter: Firefox by its type name in any letter case,
// Internet Explorer for anything else.
TEST(BrowserStarterDefault, TheOwnerOfWebPagesPicksTheStarter) {
    struct Case {
        const char* owner;
        bool firefox;
    };
    for (const Case& c : {Case{"FirefoxHTML", true}, Case{"firefoxhtml", true}, Case{"htmlfile", false}}) {
        SCOPED_TRACE(c.owner);
        StandInMachine machine({.firefox = true, .mozilla = false});
        if (!machine.Usable()) GTEST_SKIP() << "the wine prefix holds a Mozilla folder or refuses the registry keys";
        machine.ProfilesFor(platform::MozillaBrowser::Firefox);
        const std::string program = machine.Install(HelperProgram("tarnel_stand_in_firefox"), "iexplore.exe");
        machine.SetRegistry(platform::kRegistryLocalMachine, kInternetExplorerCommandKey, "", "\"" + program + "\" %1");
        machine.SetRegistry(platform::kRegistryClassesRoot, ".html", "", c.owner);
        const CSettings settings = SiteSettings();
        CWebServerControl web(settings);
        BriefClock clock;
        Browser::CSystemDefaultStarter starter(settings, clock);
        TempFolder run;
        starter.SetRunFolder(run.Path());
        {
            StartOnThread start(starter, web);
            ASSERT_TRUE(start.ReturnedWithin(60000));
        }
        starter.Stop();
        starter.Stop();
        const auto runs = machine.Runs();
        if (c.firefox) {
            ExpectBrowserInTheRunsProfile(runs, web.GetSiteUrl(), run.Path("browser-profile"));
            EXPECT_FALSE(run.Exists("browser-profile"));
        } else {
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].arguments, std::vector<std::string>{web.GetSiteUrl()});
        }
    }
}
// The user's choice for web addresses names a Chromium-family type: its open command's program
// runs as the Chromium starter's browser, in the run's own profile, before any ".html" owner.
TEST(BrowserStarterDefault, TheUsersHttpChoiceOfChromeOpensItInTheRunsProfile) {
    StandInMachine machine({.firefox = true, .mozilla = false});
    if (!machine.Usable()) GTEST_SKIP() << "the wine prefix holds a Mozilla folder or refuses the registry keys";
    const std::string chrome = machine.Install(HelperProgram("tarnel_stand_in_firefox"), "chrome.exe");
    machine.SetRegistry(platform::kRegistryCurrentUser,
                        "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice", "ProgId",
                        "ChromeHTML");
    machine.SetRegistry(platform::kRegistryClassesRoot, "ChromeHTML\\shell\\open\\command", "",
                        "\"" + chrome + "\" --single-argument %1");
    machine.SetRegistry(platform::kRegistryClassesRoot, ".html", "", "FirefoxHTML");
    const CSettings settings = SiteSettings();
    CWebServerControl web(settings);
    BriefClock clock;
    Browser::CSystemDefaultStarter starter(settings, clock);
    TempFolder run;
    starter.SetRunFolder(run.Path());
    {
        StartOnThread start(starter, web);
        ASSERT_TRUE(start.ReturnedWithin(60000));
    }
    starter.Stop();
    const auto runs = machine.Runs();
    ASSERT_EQ(runs.size(), 1u) << "one browser, and not Firefox";
    EXPECT_TRUE(runs[0].Has("--user-data-dir=" + run.Path("browser-profile"))) << runs[0].Joined();
    EXPECT_FALSE(runs[0].Has("--single-argument")) << "the run's own command, not the system's";
    EXPECT_EQ(runs[0].arguments.back(), web.GetSiteUrl());
    EXPECT_FALSE(run.Exists("browser-profile"));
}
#else
bool XdgSettingsInstalled() {
    for (const char* folder : {"/usr/bin/", "/bin/"})
        if (access((std::string(folder) + "xdg-settings").c_str(), X_OK) == 0) return true;
    return false;
}

// With a display, the browser the desktop names is opened: one of the Firefox family through the
// Firefox starter, any other run directly on the address and watched until it ends. The
// desktop's own default (xdg-settings) goes before BROWSER.
TEST(BrowserStarterDefault, TheDesktopsBrowserIsOpenedAndWatched) {
    struct Case {
        const char* name;
        const char* browserVariable;  // a program of the test's bin folder
        bool desktopDefault;          // the test's desktop names "otherbrowser" as its web browser
        bool firefox;                 // the Firefox starter runs, else "otherbrowser" directly
        bool chromium = false;        // the Chromium starter runs "chromium"
    };
    const Case cases[] = {
        {"BROWSER names Firefox", "firefox", false, true},
        {"BROWSER names another browser", "otherbrowser", false, false},
        {"the desktop's default goes first", "firefox", true, false},
        {"BROWSER names Chromium", "chromium", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.desktopDefault && !XdgSettingsInstalled()) {
            std::cout << "[  SKIPPED ] " << c.name << ": xdg-settings is not installed\n";
            continue;
        }
        StandInMachine machine({.firefox = true, .mozilla = false});
        machine.ProfilesFor(platform::MozillaBrowser::Firefox);
        const std::string other = machine.Install(HelperProgram("tarnel_fetch_browser"), "otherbrowser");
        machine.Install(HelperProgram("tarnel_stand_in_firefox"), "chromium");
        machine.Environment().Set("DISPLAY", ":99");
        // Run as root, the Chromium family runs as the desktop's user; here as root itself.
        if (c.chromium && geteuid() == 0) machine.Environment().Set("SUDO_UID", std::nullopt);
        machine.Environment().Set("BROWSER", machine.Temp().Path(std::string("bin/") + c.browserVariable));
        if (c.desktopDefault) {
            // xdg-settings is a script that needs the machine's tools.
            machine.Environment().Set("PATH", machine.Temp().Path("bin") + ":/usr/bin:/bin");
            machine.Temp().Write("home/.config/mimeapps.list",
                                 "[Default Applications]\nx-scheme-handler/http=tarnel-stand-in.desktop\n"
                                 "x-scheme-handler/https=tarnel-stand-in.desktop\ntext/html=tarnel-stand-in.desktop\n");
            machine.Temp().Write("home/.local/share/applications/tarnel-stand-in.desktop",
                                 "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" + other + " %u\n");
        }
        const int holdMs = c.firefox || c.chromium ? 0 : 400;
        machine.Environment().Set("TARNEL_BROWSER_HOLD_MS", std::to_string(holdMs));
        const CSettings settings = SiteSettings();
        CWebServerControl web(settings);
        BriefClock clock;
        Browser::CSystemDefaultStarter starter(settings, clock);
        TempFolder run;
        starter.SetRunFolder(run.Path());
        const auto started = std::chrono::steady_clock::now();
        {
            StartOnThread start(starter, web);
            ASSERT_TRUE(start.ReturnedWithin(60000));
        }
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(holdMs))
            << "Start returns only once the browser has ended";
        starter.Stop();
        if (c.firefox) {
            ExpectBrowserInTheRunsProfile(machine.Runs(), web.GetSiteUrl(), run.Path("browser-profile"));
            EXPECT_FALSE(run.Exists("browser-profile"));
        } else if (c.chromium) {
            const auto runs = machine.Runs();
            if (geteuid() == 0) {
                EXPECT_TRUE(runs.empty()) << "Chromium does not run as root";
                EXPECT_EQ(starter.End(), Browser::BrowserEnd::NotOpened);
            } else {
                ASSERT_EQ(runs.size(), 1u);
                EXPECT_TRUE(runs[0].Has("--user-data-dir=" + run.Path("browser-profile"))) << runs[0].Joined();
                EXPECT_FALSE(run.Exists("browser-profile"));
            }
        } else {
            EXPECT_TRUE(machine.Runs().empty()) << "Firefox did not run";
            const std::string save = machine.Temp().Read("save.txt");
            EXPECT_EQ(save.substr(0, save.find('\n')), web.GetSiteUrl()) << "the other browser got the address";
        }
    }
}
#endif

}  // namespace
