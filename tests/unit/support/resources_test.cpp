// The string table reaches the code the same way in both builds.
#include <gtest/gtest.h>

#include "platform/resources.h"
#include "resource_ids.h"

TEST(Resources, StringTableHoldsTheLauncherTexts) {
    EXPECT_EQ(platform::LoadResourceString(IDS_DB_USER), "NONE");
    EXPECT_EQ(platform::LoadResourceString(IDS_DB_PASSWORD), "NONE");
    EXPECT_EQ(platform::LoadResourceString(IDS_TRAY_CLOSE), "Close {SERVERNAME}");
    EXPECT_EQ(platform::LoadResourceString(IDS_APP_TITLE), "Tarnel");
    EXPECT_EQ(platform::LoadResourceString(IDR_MAINFRAME),
              "Tarnel\n\nTarnel\n\n\nTARNL.Document\nTarnel.Document");
    EXPECT_EQ(platform::LoadResourceString(4711), "");
}
