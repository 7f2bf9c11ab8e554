// Taking a run out of Firefox's profile lists: the run's own profile and the default marks it set
// go, whatever the user changed meanwhile stays, and an untouched list gets back its own bytes.
#include "browser/firefox_lists.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The user's profiles list before the run. It has CRLF line ends, one profile marked Default=1,
// and an Install section naming that profile. The "untouched" cases expect these exact bytes back,
// so editing this string changes what those cases check.
const std::string kUsersList =
    "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/abc.default\r\nDefault=1\r\n\r\n"
    "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n\r\n[Install4F96D1932A9F858E]\r\nDefault=Profiles/abc.default\r\n"
    "Locked=1\r\n";
// The matching installs list, with LF line ends, where the install key stands alone as the section
// name. Together with kUsersList, it makes the cases cover both files and both line-end styles.
const std::string kUsersInstalls = "[4F96D1932A9F858E]\nDefault=Profiles/abc.default\nLocked=1\n";

// The lists as the run leaves them: its profile added and made the default, Firefox's own order.
const std::string kDuringRun =
    "[Install4F96D1932A9F858E]\r\nDefault=Profiles/x1y2.Kalvoro\r\nLocked=1\r\n\r\n"
    "[Profile1]\r\nName=Kalvoro\r\nIsRelative=1\r\nPath=Profiles/x1y2.Kalvoro\r\nDefault=1\r\n\r\n"
    "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/abc.default\r\n\r\n"
    "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n";
// Installs as the run leaves it. Only the Default path has changed, and it now points at the run's
// folder, which ends in ".Kalvoro".
const std::string kInstallsDuringRun = "[4F96D1932A9F858E]\nDefault=Profiles/x1y2.Kalvoro\nLocked=1\n";

// Each case passes the list saved before the run, the list on disk now, and the profile name, and
// compares the result. In before, nullopt means there was no list; in now, it means the list was
// deleted meanwhile; in expected, it means no list should remain. In the user-made-a-profile case,
// the user's Profile2 comes back as Profile1 once the run's Profile1 is gone.
TEST(FirefoxLists, TheRunIsTakenOutAndTheUsersChangesStay) {
    // what is streamed into the failure message, so a failing row names itself.
    const struct {
        const char* what;
        std::optional<std::string> before;
        std::optional<std::string> now;
        std::optional<std::string> expected;
    } cases[] = {
        {"untouched by the user: its own bytes", kUsersList, kDuringRun, kUsersList},
        {"installs untouched: its own bytes", kUsersInstalls, kInstallsDuringRun, kUsersInstalls},
        {"a list the run made, holding only the run: removed", std::nullopt,
         "[Profile0]\nName=Kalvoro\nIsRelative=1\nPath=Profiles/x1y2.Kalvoro\nDefault=1\n\n[General]\nVersion=2\n",
         std::nullopt},
        {"an installs list the run made: removed", std::nullopt, kInstallsDuringRun, std::nullopt},
        {"gone meanwhile: put back", kUsersList, std::nullopt, kUsersList},
        {"the user made a profile of their own and made it the default: both stay", kUsersList,
         "[Install4F96D1932A9F858E]\nDefault=Profiles/new.mine\nLocked=1\n\n"
         "[Profile1]\nName=Kalvoro\nIsRelative=1\nPath=Profiles/x1y2.Kalvoro\n\n"
         "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abc.default\n\n"
         "[Profile2]\nName=mine\nIsRelative=1\nPath=Profiles/new.mine\nDefault=1\n\n[General]\nVersion=2\n",
         "[Install4F96D1932A9F858E]\nDefault=Profiles/new.mine\nLocked=1\n\n"
         "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abc.default\n\n"
         "[Profile1]\nName=mine\nIsRelative=1\nPath=Profiles/new.mine\nDefault=1\n\n[General]\nVersion=2\n"},
        {"the user's new default in installs stays", kUsersInstalls, "[4F96D1932A9F858E]\nDefault=Profiles/new.mine\n",
         "[4F96D1932A9F858E]\nDefault=Profiles/new.mine\n"},
        {"a list the run made, where the user made a profile too: only the user's stays", std::nullopt,
         "[Profile0]\nName=Kalvoro\nPath=Profiles/x1y2.Kalvoro\n\n[Profile1]\nName=mine\nPath=Profiles/new.mine\n",
         "[Profile0]\nName=mine\nPath=Profiles/new.mine\n"},
        // As Firefox 115 leaves it: the user's profile made the default while the run's ran.
        {"a default mark Firefox moved during the run goes back",
         "[Profile0]\nName=user\nIsRelative=1\nPath=ew7h.user\n\n[General]\nStartWithLastProfile=1\nVersion=2\n\n",
         "[Profile1]\nName=Kalvoro\nIsRelative=1\nPath=bykb.Kalvoro\n\n[Profile0]\nName=user\nIsRelative=1\n"
         "Path=ew7h.user\nDefault=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n\n",
         "[Profile0]\nName=user\nIsRelative=1\nPath=ew7h.user\n\n[General]\nStartWithLastProfile=1\nVersion=2\n\n"},
        {"another profile whose name ends alike is not the run's", kUsersList,
         kUsersList + "\r\n[Profile1]\r\nName=MyKalvoro\r\nPath=Profiles/b.MyKalvoro\r\n",
         kUsersList + "\r\n[Profile1]\r\nName=MyKalvoro\r\nPath=Profiles/b.MyKalvoro\r\n"},
    };
    // Every case takes out the profile "Kalvoro". The last row shows the name must match whole:
    // "MyKalvoro" and its folder stay listed.
    for (const auto& c : cases)
        EXPECT_EQ(FirefoxListWithoutTheRun(c.before, c.now, "Kalvoro"), c.expected) << c.what;
}

}  // namespace
