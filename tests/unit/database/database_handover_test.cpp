// The lent database folder is given back only while it is provably the folder that was lent: the
// same device and inode, owned by its owner or by the account it was lent to.
#include "database/database_handover.h"

#include <gtest/gtest.h>

namespace {

TEST(DatabaseHandover, TheLentFolderIsKnownByItsIdentity) {
    const DatabaseHandover lent{"/m/dbdir/", "8:1234:0", 0, 0, 33, 33};
    const struct {
        const char* what;
        DatabaseHandover handover;
        const char* identityNow;
        bool isLent;
    } cases[] = {
        {"lent: the account owns it", lent, "8:1234:33", true},
        {"killed before its first change: still the owner's", lent, "8:1234:0", true},
        {"another account's now", lent, "8:1234:1000", false},
        {"another folder of that name", lent, "8:9999:33", false},
        {"on another device", lent, "9:1234:33", false},
        {"gone, or a link in its place", lent, "", false},
        {"no identity recorded", {"/m/dbdir/", "", 0, 0, 33, 33}, "8:1234:33", false},
        {"a recorded identity of another owner", {"/m/dbdir/", "8:1234:7", 0, 0, 33, 33}, "8:1234:33", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLentFolder(c.handover, c.identityNow), c.isLent) << c.what;
}

// A data folder the run unpacked inside its own folder is lent from the first folder below the
// run folder, so the account can pass the folders on the way; any other is lent as it is.
TEST(DatabaseHandover, TheFolderLentForADataFolder) {
    const struct {
        const char* dataFolder;
        const char* runFolder;
        const char* lent;
    } cases[] = {
        {"/tmp/Kalvoro_7/encdb/dbdir/", "/tmp/Kalvoro_7/", "/tmp/Kalvoro_7/encdb/"},
        {"/tmp/Kalvoro_7/encdb", "/tmp/Kalvoro_7/", "/tmp/Kalvoro_7/encdb"},
        {"C:\\T\\Kalvoro_7\\encdb\\dbdir\\", "C:\\T\\Kalvoro_7\\", "C:\\T\\Kalvoro_7\\encdb\\"},
        {"/m/dbdir/", "/tmp/Kalvoro_7/", "/m/dbdir/"},
        {"/tmp/Kalvoro_70/dbdir/", "/tmp/Kalvoro_7", "/tmp/Kalvoro_70/dbdir/"},
        {"/tmp/Kalvoro_7/", "/tmp/Kalvoro_7/", "/tmp/Kalvoro_7/"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderToLend(c.dataFolder, c.runFolder), c.lent) << c.dataFolder;
}

}  // namespace
