// The web server's worker account as httpd.conf names it.
#include "app/machine_stack.h"

#include <gtest/gtest.h>

namespace {

TEST(MachineStack, WebServerAccountFromHttpdConf) {
    struct Case {
        const char* text;
        const char* user;
        const char* group;
    };
    // Keywords match in any case, may be indented and may end in CRLF; a quoted value loses its
    // quotes, a keyword with no value gives an empty name, and a line starting with # is skipped.
    const Case cases[] = {
        {"Listen 127.0.0.1:80\nUser www-data\nGroup www-data\n", "www-data", "www-data"},
        {"  user \"daemon\"\r\n\tGROUP nogroup\r\n", "daemon", "nogroup"},
        {"User\nGroup\n", "", ""},
        {"ServerName x\n", "", ""},
        {"# User root\nUser web\n", "web", ""},
    };
    for (const auto& c : cases) {
        const WebServerAccount account = WebServerAccountOf(c.text);
        EXPECT_EQ(account.user, c.user) << c.text;
        EXPECT_EQ(account.group, c.group) << c.text;
    }
}

}  // namespace
