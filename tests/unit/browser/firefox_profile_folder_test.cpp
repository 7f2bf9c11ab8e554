// Firefox's folder before and after the launcher's run: the run's profile, its cache and its
// profile group go, the run leaves the profile lists (untouched ones get back exactly their
// bytes), what the user had or made meanwhile stays.
#include "browser/firefox_profile_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A list line longer than the 99 characters a piecewise copy would read at once, and no final
// line break: both must come back exactly.
const std::string kProfilesList =
    "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=" + std::string(120, 'p') +
    ".default\r\nDefault=1\r\n\r\n[General]\r\nStartWithLastProfile=1";
const std::string kInstallsList = "[4F96D1932A9F858E]\nDefault=abc.default\nLocked=1\n";

class FirefoxProfileFolderTest : public testing::Test {
protected:
    platform::MozillaFolders Folders() const {
        return {folder_.Path("firefox/"), folder_.Path("firefox/"), folder_.Path("cache/"), folder_.Path("mozilla/"),
                {folder_.Path("firefox-esr/"), folder_.Path("firefox/")}};
    }

    // What Firefox does for a run: a profile (with its group id), its cache, its group's
    // database, and new lists.
    void BrowserRuns(const std::string& profile = "x1y2z3ab.Kalvoro") const {
        folder_.Write("firefox/" + profile + "/prefs.js",
                      "user_pref(\"browser.startup.page\", 1);\nuser_pref(\"toolkit.profiles.storeID\", \"290d71ef\");\n");
        folder_.Write("cache/" + profile + "/cache2/entries/A1", "cached");
        for (const char* suffix : {"", "-shm", "-wal"})
            folder_.Write(std::string("firefox/Profile Groups/290d71ef.sqlite") + suffix, "group");
        // Its profile is added to the list there was, or to a new one.
        const std::string list = folder_.Read("firefox/profiles.ini");
        const std::string number = list.empty() ? "0" : "1";
        folder_.Write("firefox/profiles.ini",
                      list + (list.empty() ? "" : "\n") + "[Profile" + number + "]\nName=Kalvoro\nPath=" + profile + "\n");
        folder_.Write("firefox/installs.ini", "[4F96D1932A9F858E]\nDefault=" + profile + "\n");
    }

    // Every name below the folder, for comparing before and after.
    std::set<std::string> Names(const std::string& relative) const {
        std::set<std::string> names;
        if (!fs::exists(folder_.Fs(relative))) return names;
        for (const auto& entry : fs::recursive_directory_iterator(folder_.Fs(relative)))
            names.insert(fs::relative(entry.path(), folder_.Fs(relative)).generic_string());
        return names;
    }

    TempFolder folder_;
};

TEST_F(FirefoxProfileFolderTest, RunOfAFirefoxUserLeavesTheFolderAsItWas) {
    folder_.Write("firefox/profiles.ini", kProfilesList);
    folder_.Write("firefox/installs.ini", kInstallsList);
    folder_.Write("firefox/abc.default/prefs.js", "user_pref(\"toolkit.profiles.storeID\", \"11111111\");\n");
    folder_.Write("firefox/Profile Groups/11111111.sqlite", "user's group");
    folder_.Write("firefox/Crash Reports/events/e1", "user's report");
    folder_.Write("firefox/Pending Pings/p1", "ping");
    folder_.Write("firefox/old.Kalvoro.bak/keep", "not a profile of the run");  // ends otherwise
    folder_.Write("cache/abc.default/c", "user's cache");
    const auto before = Names("");

    FirefoxProfileFolder keeper(Folders());
    ASSERT_TRUE(keeper.Keep());
    EXPECT_EQ(folder_.Read("firefox/profiles.ini.kvr"), kProfilesList);  // on the disk while the run lasts
    EXPECT_EQ(folder_.Read("firefox/installs.ini.kvr"), kInstallsList);
    BrowserRuns();
    keeper.Restore("Kalvoro");

    EXPECT_EQ(Names(""), before);
    EXPECT_EQ(folder_.Read("firefox/profiles.ini"), kProfilesList);
    EXPECT_EQ(folder_.Read("firefox/installs.ini"), kInstallsList);
    EXPECT_EQ(folder_.Read("firefox/Profile Groups/11111111.sqlite"), "user's group");

    // A second Restore (the launcher stops its browser twice) finds nothing more to do.
    folder_.Write("firefox/profiles.ini", "changed by the user meanwhile");
    keeper.Restore("Kalvoro");
    EXPECT_EQ(folder_.Read("firefox/profiles.ini"), "changed by the user meanwhile");
}

TEST_F(FirefoxProfileFolderTest, FirstFirefoxRunOfTheUserLeavesNoFirefoxFolder) {
    FirefoxProfileFolder keeper(Folders());
    ASSERT_TRUE(keeper.Keep());
    BrowserRuns();
    folder_.Write("firefox/Crash Reports/InstallTime20261201", "1");
    folder_.Write("firefox/Pending Pings/p", "");
    keeper.Restore("Kalvoro");
    EXPECT_FALSE(folder_.Exists("firefox"));
    EXPECT_FALSE(folder_.Exists("cache/x1y2z3ab.Kalvoro"));
}

TEST_F(FirefoxProfileFolderTest, FolderWithoutListsGetsNoneBackAndKeepsWhatTheUserHas) {
    folder_.Write("firefox/Crash Reports/events/e1", "user's report");
    FirefoxProfileFolder keeper(Folders());
    ASSERT_TRUE(keeper.Keep());
    BrowserRuns();
    // The user's own Firefox made a profile with its group meanwhile: the folder stays for it.
    folder_.Write("firefox/Profile Groups/22222222.sqlite", "user's new group");
    folder_.Write("firefox/new.default/prefs.js", "user_pref(\"toolkit.profiles.storeID\", \"22222222\");\n");
    keeper.Restore("Kalvoro");
    EXPECT_EQ(Names("firefox"), (std::set<std::string>{"Crash Reports", "Crash Reports/events", "Crash Reports/events/e1",
                                                         "Profile Groups", "Profile Groups/22222222.sqlite",
                                                         "new.default", "new.default/prefs.js"}));
}

TEST_F(FirefoxProfileFolderTest, OnlyTheRunsProfileNameIsDeleted) {
    folder_.Write("firefox/profiles.ini", kProfilesList);
    for (const char* other : {"a.Kalvoro2", "b.MyKalvoro", "Kalvoro", "c.kalvoro.d"}) folder_.Write(std::string("firefox/") + other + "/f", "x");
    FirefoxProfileFolder keeper(Folders());
    ASSERT_TRUE(keeper.Keep());
    BrowserRuns("one.Kalvoro");
    BrowserRuns("two.Kalvoro");
    keeper.Restore("Kalvoro");
    EXPECT_EQ(Names("firefox"), (std::set<std::string>{"profiles.ini", "a.Kalvoro2", "a.Kalvoro2/f", "b.MyKalvoro",
                                                         "b.MyKalvoro/f", "Kalvoro", "Kalvoro/f", "c.kalvoro.d",
                                                         "c.kalvoro.d/f"}));
}

// A profile name that is empty would make every name ending in "." a profile of the run.
TEST_F(FirefoxProfileFolderTest, EmptyProfileNameDeletesNothing) {
    folder_.Write("firefox/profiles.ini", kProfilesList);
    folder_.Write("firefox/abc./f", "x");
    FirefoxProfileFolder keeper(Folders());
    ASSERT_TRUE(keeper.Keep());
    keeper.Restore("");
    EXPECT_TRUE(folder_.Exists("firefox/abc./f"));
    EXPECT_EQ(folder_.Read("firefox/profiles.ini"), kProfilesList);
}

// The launcher is killed while Firefox runs: the state Keep announced (before it wrote anything)
// is all the next launcher has, and puts the folder back as the user had it, whether or not
// Firefox had run on the machine before.
TEST_F(FirefoxProfileFolderTest, AKilledRunIsUndoneFromTheStateKeepAnnounced) {
    for (const bool userHasFirefox : {true, false}) {
        fs::remove_all(folder_.Fs(""));
        fs::create_directories(folder_.Fs(""));
        if (userHasFirefox) {
            folder_.Write("firefox/profiles.ini", kProfilesList);
            folder_.Write("firefox/installs.ini", kInstallsList);
            folder_.Write("firefox/abc.default/prefs.js", "user_pref(\"toolkit.profiles.storeID\", \"11111111\");\n");
            folder_.Write("firefox/Profile Groups/11111111.sqlite", "user's group");
        }
        const auto before = Names("");
        std::optional<FirefoxFolderState> announced;
        {
            FirefoxProfileFolder keeper(Folders());
            ASSERT_TRUE(keeper.Keep([&](const FirefoxFolderState& state) {
                EXPECT_FALSE(folder_.Exists("firefox/profiles.ini.kvr")) << "announced only after a change";
                announced = state;
            }));
            BrowserRuns();
        }  // killed: no Restore
        ASSERT_TRUE(announced.has_value());
        announced->profileName = "Kalvoro";
        EXPECT_TRUE(FirefoxProfileFolder::FromRecord(*announced).Restore("Kalvoro"));
        EXPECT_EQ(Names(""), before) << (userHasFirefox ? "user's Firefox" : "no Firefox before");
        if (userHasFirefox) {
            EXPECT_EQ(folder_.Read("firefox/profiles.ini"), kProfilesList);
            EXPECT_EQ(folder_.Read("firefox/installs.ini"), kInstallsList);
        }
    }
}

// After the kill, and before the next launcher, the user's own Firefox made a new profile and made
// it the default: the next launcher takes out only the run's profile, and the user's stays listed
// and the default in both lists.
TEST_F(FirefoxProfileFolderTest, AProfileTheUserMadeAfterAKillStaysListed) {
    folder_.Write("firefox/profiles.ini", kProfilesList);
    folder_.Write("firefox/installs.ini", kInstallsList);
    std::optional<FirefoxFolderState> announced;
    {
        FirefoxProfileFolder keeper(Folders());
        ASSERT_TRUE(keeper.Keep([&](const FirefoxFolderState& state) { announced = state; }));
        BrowserRuns();
    }  // killed
    folder_.Write("firefox/new.mine/prefs.js", "");
    folder_.Write("firefox/profiles.ini",
                  folder_.Read("firefox/profiles.ini") + "\n[Profile2]\nName=mine\nPath=new.mine\nDefault=1\n");
    folder_.Write("firefox/installs.ini", "[4F96D1932A9F858E]\nDefault=new.mine\nLocked=1\n");
    ASSERT_TRUE(announced.has_value());
    announced->profileName = "Kalvoro";
    EXPECT_TRUE(FirefoxProfileFolder::FromRecord(*announced).Restore("Kalvoro"));

    const std::string profiles = folder_.Read("firefox/profiles.ini");
    // The list keeps the line ends it had (CRLF here).
    EXPECT_NE(profiles.find("Name=mine\r\nPath=new.mine\r\nDefault=1"), std::string::npos) << profiles;
    EXPECT_NE(profiles.find("Name=default"), std::string::npos) << profiles;
    EXPECT_EQ(profiles.find("Kalvoro"), std::string::npos) << profiles;
    EXPECT_EQ(folder_.Read("firefox/installs.ini"), "[4F96D1932A9F858E]\nDefault=new.mine\nLocked=1\n");
    EXPECT_TRUE(folder_.Exists("firefox/new.mine/prefs.js"));
    EXPECT_FALSE(folder_.Exists("firefox/x1y2z3ab.Kalvoro"));
}

// A list that cannot be read cannot be put back: nothing is kept and the run opens no browser.
TEST_F(FirefoxProfileFolderTest, ListThatCannotBeReadKeepsNothing) {
    folder_.Write("firefox/installs.ini", kInstallsList);
    fs::create_directories(folder_.Fs("firefox/profiles.ini"));  // not a file
    FirefoxProfileFolder keeper(Folders());
    EXPECT_FALSE(keeper.Keep());
    keeper.Restore("Kalvoro");
    EXPECT_EQ(folder_.Read("firefox/installs.ini"), kInstallsList);
    EXPECT_FALSE(folder_.Exists("firefox/installs.ini.kvr"));
}

}  // namespace
