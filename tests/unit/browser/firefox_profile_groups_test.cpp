// Profile-group databases after a run: the run's goes also when Firefox was closed before it
// saved the database's id in the profile's preferences; the user's stay.
#include "browser/firefox_profile_folder.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

const std::string kGroups = "firefox/Profile Groups/";

std::string Prefs(const std::string& storeId) {
    return "user_pref(\"browser.startup.homepage_override.mstone\", \"153.0\");\n"
           "user_pref(\"toolkit.profiles.storeID\", \"" + storeId + "\");\n";
}

TEST(FirefoxProfileGroups, TheRunsGoEvenUnnamedAndTheUsersStay) {
    TempFolder temp;
    temp.Write("firefox/profiles.ini", "[Profile0]\nName=user\nIsRelative=1\nPath=ab12cd34.user\n");
    temp.Write("firefox/ab12cd34.user/prefs.js", Prefs("usergrp1"));
    temp.Write(kGroups + "usergrp1.sqlite", "user's group");
    temp.Write(kGroups + "usergrp1.sqlite-wal", "user's group log");
    temp.Write(kGroups + "notes.txt", "not a database");
    const std::string folder = temp.Path("firefox/");
    FirefoxProfileFolder kept({folder, folder, temp.Path("cache/"), temp.Path("seamonkey/"), {}});
    ASSERT_TRUE(kept.Keep());

    // The run: its profile, closed before its preferences named its group.
    temp.Write("firefox/zz98yy76.Run/times.json", "{}");
    temp.Write(kGroups + "rungrp01.sqlite", "run's group");
    temp.Write(kGroups + "rungrp01.sqlite-journal", "run's group journal");
    // A profile the user made meanwhile, whose group is named.
    temp.Write("firefox/ef56gh78.other/prefs.js", Prefs("othergrp"));
    temp.Write(kGroups + "othergrp.sqlite", "other group");
    temp.Write(kGroups + "othergrp-notes", "not a database");
    kept.Restore("Run");

    EXPECT_FALSE(temp.Exists("firefox/zz98yy76.Run"));
    for (const char* gone : {"rungrp01.sqlite", "rungrp01.sqlite-journal"}) EXPECT_FALSE(temp.Exists(kGroups + gone)) << gone;
    for (const char* stays : {"usergrp1.sqlite", "usergrp1.sqlite-wal", "notes.txt", "othergrp.sqlite", "othergrp-notes"})
        EXPECT_TRUE(temp.Exists(kGroups + stays)) << stays;
}

}  // namespace
