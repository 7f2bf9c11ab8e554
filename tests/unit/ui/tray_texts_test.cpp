/*
 * Checks that tooltip and balloon texts are cut to the notification area's limits in UTF-16 units,
 * and that the menu's close entry carries the configured server name.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "ui/system_tray.h"

namespace {

// Zero or negative times gives an empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The notification area holds 127 characters of tooltip, 255 of balloon text and 63 of balloon
// title (UTF-16 units); the cut never splits a character.
TEST(TrayTexts, LongTextsAreCutToWhatTheNotificationAreaHolds) {
    const std::string zhe = "\xD0\x96";             // one unit, two bytes
    const std::string emoji = "\xF0\x9F\x98\x80";   // two units, four bytes
    struct Case {
        const char* name;
        std::string text;
        // Expected results per field; for 200 emoji (400 units) the tooltip's 127 would split a
        // pair, so it keeps 63 emoji, the balloon 127 and the title 31.
        std::string tooltip, balloon, title;
    } cases[] = {
        {"short", "Tarnel", "Tarnel", "Tarnel", "Tarnel"},
        {"exactly the title's size", Repeat("t", 63), Repeat("t", 63), Repeat("t", 63), Repeat("t", 63)},
        {"ascii", Repeat("a", 300), Repeat("a", 127), Repeat("a", 255), Repeat("a", 63)},
        {"two-byte letters", Repeat(zhe, 300), Repeat(zhe, 127), Repeat(zhe, 255), Repeat(zhe, 63)},
        {"characters of two units", Repeat(emoji, 200), Repeat(emoji, 63), Repeat(emoji, 127), Repeat(emoji, 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One text is passed for all three fields, so each limit applies to the same input.
        const TrayTexts texts = FitTrayTexts(c.text, c.text, c.text);
        EXPECT_EQ(texts.tooltip, c.tooltip);
        EXPECT_EQ(texts.balloonText, c.balloon);
        EXPECT_EQ(texts.balloonTitle, c.title);
    }
}

TEST(TrayTexts, CloseEntryNamesTheServer) {
    CSettings settings;
    settings.ServerName = "Tarnel Test Server";
    CKalvoroSysTray tray;
    tray.SetSettings(settings);
    // The entry's text is built from the ServerName handed over through SetSettings.
    EXPECT_EQ(tray.CloseItemText(), "Close Tarnel Test Server");
}

}  // namespace
