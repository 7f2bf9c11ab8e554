// docs/settings.md is the page settings-doc prints from the reader's table: a key added, moved or
// given another default in the table without renewing the page fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "config/settings.h"
#include "settings-doc/settings_page.h"
#include "support/test_paths.h"

namespace {

// Reads in binary so line ends are compared byte for byte with the printed page. A missing file
// gives an empty string, which the ASSERT below reports.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SettingsReference, PageIsThePrintedTable) {
    const std::string page = ReadWholeFile(testing_support::SourceDir() + "docs/settings.md");
    ASSERT_FALSE(page.empty()) << "docs/settings.md is missing";
    // Compared with == inside EXPECT_TRUE, so a failure prints the renewal command instead of both
    // whole pages.
    EXPECT_TRUE(page == SettingsReferencePage())
        << "docs/settings.md differs from the settings table; renew it with: build/linux/settings-doc > docs/settings.md";
}

// Every key must be unique and have a meaning. A Number or Flag default must parse with stoi.
// FindSettingKey must return that same table entry (by address), and throw out_of_range for an
// unknown key.
TEST(SettingsReference, TableNamesEachKeyOnceWithAReadableDefault) {
    std::set<std::string> keys;
    for (const SettingKey& entry : SettingKeys()) {
        EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
        EXPECT_NE(std::string(entry.meaning), "") << entry.key;
        if (entry.type == SettingType::Number || entry.type == SettingType::Flag) {
            EXPECT_NO_THROW((void)std::stoi(entry.defaultValue)) << entry.key;
        }
        EXPECT_EQ(&FindSettingKey(entry.key), &entry);
    }
    EXPECT_THROW(FindSettingKey("NoSuchKey"), std::out_of_range);
}

// The reader takes its defaults from the table: an empty file gives what the page says.
TEST(SettingsReference, EmptyFileGivesTheTableDefaults) {
    CSettings settings;
    // An empty path loads no file, so every field takes its table default.
    settings.Load("", [] { return std::string("10.1.2.3"); });
    EXPECT_EQ(settings.Port, std::stoi(FindSettingKey("Port").defaultValue));
    EXPECT_EQ(settings.MySQLPort, std::stoi(FindSettingKey("MySQLPort").defaultValue));
    EXPECT_EQ(settings.ServerName, FindSettingKey("ServerName").defaultValue);
    EXPECT_EQ(settings.DefaultFile, FindSettingKey("DefaultFile").defaultValue);
    EXPECT_EQ(settings.HideTempFolder, std::string(FindSettingKey("HideTempFolder").defaultValue) == "1");
    // List keys carry a count in the table, which is the number of slots the reader creates,
    // whether or not any are filled.
    EXPECT_EQ(settings.AdditionalParsingFiles.size(), static_cast<size_t>(FindSettingKey("File").count));
    EXPECT_EQ(settings.StartupCommands.size(), static_cast<size_t>(FindSettingKey("Startup").count));
    EXPECT_EQ(settings.ShutdownCommands.size(), static_cast<size_t>(FindSettingKey("Shutdown").count));
}

}  // namespace
