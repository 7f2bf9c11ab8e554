// The browser starters with a stand-in browser that fetches the site: the external starter opens
// the address and waits for the browser, Stop from another thread ends it, and the proxy
// exceptions are as before afterwards.
#include "browser/browser_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/display.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace {

std::string FetchBrowser() {
    return testing_support::HelperDir() + "tarnel_fetch_browser" +
           (platform::ProcessNamesCarryExeExtension() ? ".exe" : "");
}

CSettings ExternalBrowserSettings(const std::string& browserPath) {
    CSettings settings;
    settings.BrowserType = kBrowserExternal;
    settings.BrowserPath = browserPath;
    settings.HostName = "127.0.0.1";
    settings.DefaultFile = "index.php";
    return settings;
}

// Takes the display out of the launcher's environment for one test and puts it back.
class WithoutDisplay {
public:
    WithoutDisplay() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            saved_.emplace_back(name, platform::GetEnvironmentValue(name));
            platform::SetEnvironmentValue(name, std::nullopt);
        }
    }
    ~WithoutDisplay() {
        for (const auto& [name, value] : saved_) platform::SetEnvironmentValue(name, value);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(BrowserStarters, CreatedByType) {
    CSettings settings;
    EXPECT_EQ(Browser::CreateBrowserStarter(kBrowserNone, settings), nullptr);
    EXPECT_NE(dynamic_cast<Browser::CExternalBrowserStarter*>(
                  Browser::CreateBrowserStarter(kBrowserExternal, settings).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<Browser::CInternetExplorerStarter*>(Browser::CreateBrowserStarter(kBrowserIExplorer, settings).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<Browser::CMozillaStarter*>(Browser::CreateBrowserStarter(kBrowserMozilla, settings).get()), nullptr);
    EXPECT_NE(dynamic_cast<Browser::CFirfoxStarter*>(Browser::CreateBrowserStarter(kBrowserFirefox, settings).get()), nullptr);
    EXPECT_NE(dynamic_cast<Browser::CPortableFirefoxBrowserStarter*>(
                  Browser::CreateBrowserStarter(kBrowserPortableFirefox, settings).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<Browser::CChromiumStarter*>(Browser::CreateBrowserStarter(kBrowserChromium, settings).get()),
              nullptr);
    // The default, an unknown name (0) and any code not in the list get the system default.
    for (int code : {0, 8, 3, 12345})
        EXPECT_NE(dynamic_cast<Browser::CSystemDefaultStarter*>(Browser::CreateBrowserStarter(code, settings).get()),
                  nullptr)
            << code;

    // An external browser that is not there is not available; an empty path neither.
    EXPECT_FALSE(Browser::CExternalBrowserStarter(ExternalBrowserSettings("")).IsAvailable());
    EXPECT_FALSE(Browser::CExternalBrowserStarter(ExternalBrowserSettings(FetchBrowser() + "-missing")).IsAvailable());
    EXPECT_TRUE(Browser::CExternalBrowserStarter(ExternalBrowserSettings(FetchBrowser())).IsAvailable());
}

TEST(BrowserStarters, NoneOpensNothingAndReturnsAtOnce) {
    CSettings settings = ExternalBrowserSettings(FetchBrowser());
    settings.BrowserType = kBrowserNone;
    CWebServerControl web(settings);
    BrowserSession session;
    session.Open(settings, web, "");
    EXPECT_FALSE(session.HasStarter());
    session.Stop();
}

// Without a display no browser can open: the default starter keeps the stack running until the
// launcher is closed (Stop), instead of letting the shutdown follow at once.
TEST(BrowserStarters, DefaultBrowserWithoutADisplayWaitsForTheClose) {
    const WithoutDisplay noDisplay;
    if (platform::HasDisplay()) GTEST_SKIP() << "Windows always has a display";
    CSettings settings = ExternalBrowserSettings("");
    settings.BrowserType = kBrowserDefault;
    CWebServerControl web(settings);
    BrowserSession session;
    std::atomic<bool> returned{false};
    std::thread runner([&] {
        session.Open(settings, web, "");
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned) << "the stack must keep running";
    session.Stop();
    runner.join();
    EXPECT_TRUE(returned);
}

// A close that comes before the browser is opened: no browser opens afterwards, so the runner
// does not wait for a close that has already happened.
TEST(BrowserStarters, StopBeforeOpenOpensNothing) {
    const WithoutDisplay noDisplay;
    CSettings settings = ExternalBrowserSettings("");
    settings.BrowserType = kBrowserDefault;
    CWebServerControl web(settings);
    BrowserSession session;
    session.Stop();
    session.Open(settings, web, "");  // would wait for ever without a display
    EXPECT_FALSE(session.HasStarter());
}

// The browser is asked for the site's address, and the site's host is kept out of the proxy
// while the browser runs.
TEST(BrowserStarters, ExternalBrowserGetsTheSiteAddressAndStopEndsIt) {
    TempFolder temp;
    platform::SetEnvironmentValue("TARNEL_BROWSER_SAVE", temp.Path("answer.txt"));
    platform::SetEnvironmentValue("TARNEL_BROWSER_HOLD_MS", "30000");
    const auto before = platform::AddProxyException("probe.invalid");
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(platform::RestoreProxyExceptions(*before));

    CSettings settings = ExternalBrowserSettings(FetchBrowser());
    CWebServerControl web(settings);  // port 0: nothing listens, the browser gets no answer
    BrowserSession session;
    std::thread runner([&] { session.Open(settings, web, ""); });
    ASSERT_TRUE(WaitUntil([&] { return session.HasStarter(); }, 10000));
    // The browser makes the file, then writes the address it was given into it.
    ASSERT_TRUE(WaitUntil([&] { return temp.Read("answer.txt").find('\n') != std::string::npos; }, 20000))
        << "the browser did not start";
    const auto during = platform::AddProxyException("probe.invalid");
    ASSERT_TRUE(during.has_value());
    platform::RestoreProxyExceptions(*during);

    EXPECT_EQ(temp.Read("answer.txt"), "http://127.0.0.1:0/index.php\n");

    const auto stopped = std::chrono::steady_clock::now();
    session.Stop();
    runner.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10)) << "Open returns once Stop ended the browser";
    session.Stop();  // a second Stop changes nothing

    const auto after = platform::AddProxyException("probe.invalid");
    ASSERT_TRUE(after.has_value());
    platform::RestoreProxyExceptions(*after);
    EXPECT_EQ(after->places, before->places) << "the proxy exceptions are as before the run";
    ASSERT_FALSE(during->places.empty());
    const std::string list = during->places.front().second.value_or("");
    EXPECT_NE(list.find("127.0.0.1"), std::string::npos) << list;
    platform::SetEnvironmentValue("TARNEL_BROWSER_SAVE", std::nullopt);
    platform::SetEnvironmentValue("TARNEL_BROWSER_HOLD_MS", std::nullopt);
}

// How a browser run ended decides whether the user is done: one that ended at once without a
// window of its own gave the site to a browser the launcher did not start.
TEST(BrowserStarters, ABrowserThatEndsAtOnceWithoutAWindowHandedTheSiteOn) {
    using End = Browser::BrowserEnd;
    using Run = CProgramRunner::RunEnd;
    const struct {
        const char* name;
        Run run;
        End end;
    } cases[] = {
        {"ended at once", {true, false, false, 300}, End::HandedOver},
        {"ended just before the limit", {true, false, false, Browser::kHandOverWithinMs - 1}, End::HandedOver},
        {"ended at the limit", {true, false, false, Browser::kHandOverWithinMs}, End::Closed},
        {"closed after a while", {true, false, false, 60000}, End::Closed},
        {"its window was found", {true, true, false, 300}, End::Closed},
        {"ended by the launcher's close", {true, false, true, 300}, End::Closed},
        {"did not start", {false, false, false, std::nullopt}, End::Closed},
        {"end not seen", {true, false, false, std::nullopt}, End::Closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Browser::EndOfBrowserRun(c.run), c.end);
    }
}

// A browser that hands the site on keeps the servers running until the launcher is closed; one
// that stays a while and then ends is a closed browser. Linux has no window search, so the time
// alone decides there; Windows' window search waits its 26 seconds first.
TEST(BrowserStarters, AHandedOnSiteRunsUntilTheCloseAClosedBrowserEndsTheOpen) {
    for (const int holdMs : {0, static_cast<int>(Browser::kHandOverWithinMs) + 700}) {
        SCOPED_TRACE(holdMs);
        TempFolder temp;
        platform::SetEnvironmentValue("TARNEL_BROWSER_SAVE", temp.Path("answer.txt"));
        platform::SetEnvironmentValue("TARNEL_BROWSER_HOLD_MS", std::to_string(holdMs));
        CSettings settings = ExternalBrowserSettings(FetchBrowser());
        CWebServerControl web(settings);
        BrowserSession session;
        std::atomic<bool> returned{false};
        std::thread runner([&] {
            session.Open(settings, web, "");
            returned = true;
        });
        const bool handedOn = holdMs == 0;
        if (handedOn) {
            ASSERT_TRUE(WaitUntil([&] { return temp.Exists("answer.txt"); }, 20000));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_FALSE(returned) << "the site must stay up until the launcher is closed";
        } else {
            EXPECT_TRUE(WaitUntil([&] { return returned.load(); }, 60000)) << "a closed browser ends the open";
        }
        session.Stop();
        runner.join();
        EXPECT_EQ(temp.Read("answer.txt").substr(0, 28), "http://127.0.0.1:0/index.php");
    }
    platform::SetEnvironmentValue("TARNEL_BROWSER_SAVE", std::nullopt);
    platform::SetEnvironmentValue("TARNEL_BROWSER_HOLD_MS", std::nullopt);
}

// The entry a killed launcher added is taken out by the next one: the last entry that is the
// host, and nothing else of the list. Only where the list outlives the launcher.
TEST(ProxyExceptionRemoval, TakesOutTheLastEntryOfTheHostAndLeavesTheRest) {
    if (!platform::ProxyExceptionsOutliveTheLauncher()) {
        EXPECT_TRUE(platform::RemoveProxyException("site.local"));
        GTEST_SKIP() << "the list lives in the launcher's environment and ends with it";
    }
    const auto original = platform::AddProxyException("probe.invalid");
    ASSERT_TRUE(original.has_value());
    ASSERT_EQ(original->places.size(), 1u);
    const std::string place = original->places.front().first;
    const struct {
        const char* list;
        const char* host;
        const char* left;
    } cases[] = {
        {"<local>;site.local", "site.local", "<local>"},
        {"site.local;a;site.local", "site.local", "site.local;a"},
        {"a;site.local;z", "site.local", "a;z"},  // another launcher added its own after it
        {"a;site.locals;site.local.x", "site.local", "a;site.locals;site.local.x"},
        {" <local> site.local", "site.local", " <local>"},  // appended by a launcher of before
        {"", "site.local", ""},
        {" a ", "", " a "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::RestoreProxyExceptions({{{place, std::string(c.list)}}}));
        EXPECT_TRUE(platform::RemoveProxyException(c.host)) << c.list;
        auto now = platform::AddProxyException("probe.invalid");
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(now->places.front().second.value_or(""), c.left) << c.list;
        EXPECT_TRUE(platform::ProxyExceptionListed("Probe.Invalid")) << "an entry of its own, whatever its case";
    }
    EXPECT_TRUE(platform::RestoreProxyExceptions(*original));
}


// A host the user listed before the run is the user's entry: the run neither adds it again nor
// takes it out, and its record hears of nothing to undo.
TEST(ProxyExceptionRemoval, AHostTheUserListedIsNeitherAddedNorTakenOut) {
    if (!platform::ProxyExceptionsOutliveTheLauncher()) GTEST_SKIP() << "the list lives in the launcher's environment";
    const auto original = platform::AddProxyException("probe.invalid");
    ASSERT_TRUE(original.has_value());
    const std::string place = original->places.front().first;
    ASSERT_TRUE(platform::RestoreProxyExceptions({{{place, std::string("<local>;Site.Local")}}}));
    struct Notes : BrowserChangeNotes {
        void ProxyExceptionAdding(const std::string& host) override { heard.push_back("adding " + host); }
        void ProxyExceptionRemoved() override { heard.push_back("removed"); }
        void FirefoxFolderKept(const FirefoxFolderState&) override {}
        void FirefoxFolderRestored() override {}
        void ProfileFolderMade(const std::string&, const std::string&) override {}
        std::vector<std::string> heard;
    } notes;
    const CSettings settings;
    Browser::CExternalBrowserStarter starter(settings);
    starter.SetChangeNotes(&notes);
    starter.AddProxyException("site.local");
    starter.RestoreProxyException();
    EXPECT_TRUE(notes.heard.empty());
    const auto now = platform::AddProxyException("probe.invalid");
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->places.front().second.value_or(""), "<local>;Site.Local");
    EXPECT_TRUE(platform::RestoreProxyExceptions(*original));
}

}  // namespace
