// The system account the database server runs as: never root, the data folder's owner first, then
// the web server's workers, then the system's database account, then the account owning nothing.
#include "servers/database_account.h"

#include <gtest/gtest.h>

namespace {

TEST(DatabaseServerAccount, ChosenByTheFactsOfTheMachine) {
    struct Case {
        const char* what;
        DatabaseAccountFacts facts;
        const char* account;
    };
    const Case cases[] = {
        {"not root: the launcher cannot switch accounts", {false, "ann", "www-data", true}, ""},
        {"not root, nothing else known", {false, "", "", false}, ""},
        {"a stick mounted for the desktop's user", {true, "ann", "www-data", true}, "ann"},
        {"root's data folder: the web server's workers", {true, "", "www-data", true}, "www-data"},
        {"no workers' account: the system's database account", {true, "", "", true}, "mysql"},
        {"neither: the account that owns nothing", {true, "", "", false}, "nobody"},
    };
    for (const auto& c : cases) EXPECT_EQ(DatabaseServerAccount(c.facts), c.account) << c.what;
}

}  // namespace
