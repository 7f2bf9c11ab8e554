// Windows' list of hosts reached without a proxy stays a list: the site's host is an entry of its
// own, added only when missing and taken out exactly, whatever else the list holds.
#include "platform/proxy_override_list.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyOverrideList, TheHostIsAnEntryOfItsOwn) {
    const struct {
        const char* list;
        const char* with;
    } cases[] = {
        {"", "site.local"},
        {"  ", "site.local"},
        {"<local>", "<local>;site.local"},
        {"*.corp.example;<local>;", "*.corp.example;<local>;site.local"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(platform::ProxyOverrideListsHost(c.list, "site.local")) << c.list;
        const std::string with = platform::ProxyOverrideWithHost(c.list, "site.local");
        EXPECT_EQ(with, c.with) << c.list;
        EXPECT_TRUE(platform::ProxyOverrideListsHost(with, "site.local")) << c.list;
    }
}

TEST(ProxyOverrideList, ListedMeansAWholeEntryInAnyCase) {
    const struct {
        const char* list;
        bool listed;
    } cases[] = {
        {"site.local", true},      {"<local>; Site.Local ;x", true}, {"<local> site.local", false},
        {"site.locals", false},    {"a.site.local", false},         {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::ProxyOverrideListsHost(c.list, "site.local"), c.listed) << c.list;
}

TEST(ProxyOverrideList, TakingOutLeavesTheRestExactly) {
    const struct {
        const char* list;
        const char* without;  // nullptr: nothing to take out
    } cases[] = {
        {"site.local", ""},
        {"<local>;site.local", "<local>"},
        {"site.local;<local>", "<local>"},
        {"a;site.local;b", "a;b"},
        {"site.local;a;SITE.LOCAL", "site.local;a"},  // the last one is the run's
        {"a ; site.local ;b", "a ;b"},
        {" <local> site.local", " <local>"},  // a blank-separated entry a launcher of before appended
        {"<local>;site.locals", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto without = platform::ProxyOverrideWithoutHost(c.list, "site.local");
        if (c.without)
            EXPECT_EQ(without, std::optional<std::string>(c.without)) << c.list;
        else
            EXPECT_FALSE(without.has_value()) << c.list;
    }
    EXPECT_FALSE(platform::ProxyOverrideWithoutHost("a;;b", "").has_value());
}

}  // namespace
