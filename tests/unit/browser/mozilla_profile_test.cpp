// The Mozilla suite's profile of a run goes at the end, and nothing else does: not the user's
// profile that happens to share its name, not a folder a name with separators would reach.
#include "browser/mozilla_profile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace {

// KeepMozillaProfiles records only folders shaped like "<prefix>.<name>" for the given name.
// "other.default" and "Site Ünï.bak" are not listed, and neither is removed later. The run's
// folders are then the ones made afterwards: the prefixed one and the bare name.
TEST(MozillaProfile, OnlyTheFoldersTheRunMadeGo) {
    TempFolder folder;
    folder.Write("profiles/user0001.Site Ünï/prefs.js", "the user's own");
    folder.Write("profiles/other.default/prefs.js", "another profile");
    folder.Write("profiles/Site Ünï.bak/prefs.js", "not of the profile's shape");
    const std::string profiles = folder.Path("profiles/");
    const MozillaProfileState state = KeepMozillaProfiles(profiles, "Site Ünï");
    EXPECT_EQ(state.foldersBefore, std::vector<std::string>{"user0001.Site Ünï"});
    folder.Write("profiles/x9y8z7.Site Ünï/prefs.js", "the run's");
    folder.Write("profiles/Site Ünï/prefs.js", "the run's, older naming");

    EXPECT_TRUE(DeleteMozillaProfile(profiles, state));
    EXPECT_FALSE(std::filesystem::exists(folder.Fs("profiles/x9y8z7.Site Ünï")));
    EXPECT_FALSE(std::filesystem::exists(folder.Fs("profiles/Site Ünï")));
    for (const char* stays : {"profiles/user0001.Site Ünï/prefs.js", "profiles/other.default/prefs.js",
                              "profiles/Site Ünï.bak/prefs.js"})
        EXPECT_TRUE(std::filesystem::exists(folder.Fs(stays))) << stays;
}

// Each of these names either is empty, refers to the current or parent folder, or holds a
// separator. A state built from such a name still deletes successfully, but touches nothing inside
// or outside the profiles.
TEST(MozillaProfile, ANameThatIsNoFolderNameDeletesNothing) {
    TempFolder folder;
    folder.Write("kept/prefs.js", "outside the profiles");
    folder.Write("profiles/a.default/prefs.js", "");
    const std::string profiles = folder.Path("profiles/");
    for (const char* name : {"", ".", "..", "../kept", "a/b", "a\\b"}) {
        EXPECT_FALSE(IsMozillaProfileName(name)) << name;
        EXPECT_TRUE(DeleteMozillaProfile(profiles, {name, {}})) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(folder.Fs("kept/prefs.js")));
    EXPECT_TRUE(std::filesystem::exists(folder.Fs("profiles/a.default/prefs.js")));
    // Blanks and non-ASCII letters are allowed in a name.
    EXPECT_TRUE(IsMozillaProfileName("Site Ünï"));
}

}  // namespace
