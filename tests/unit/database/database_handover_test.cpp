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

}  // namespace
