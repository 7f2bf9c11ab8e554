/*
 * Tests CIniFile, a reader for one INI file that gives strings, integers and flags from named
 * sections. A reader made without a path, or asked for an empty section, returns the caller's
 * default. Strings are read into a buffer that starts at 1024 characters and doubles while a value
 * may have been cut, up to kMaxBufferSize. The grown size stays for later reads. FileLoads counts
 * how often the reader parsed its file, and the path it is given is cut to 259 characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/ini_file.h"
#include "support/temp_folder.h"


TEST(IniFile, ReadsNothingWithoutAPathOrASection) {
    TempFolder folder;
    const std::string path = folder.Write("a.ini", "Top=1\r\n[s]\r\nk=v\r\nn=5\r\n");
    CIniFile noPath;
    EXPECT_EQ(noPath.GetString("k", "dflt", "s"), "dflt");
    EXPECT_EQ(noPath.GetInt("n", 9, "s"), 9);

    CIniFile ini(path);
    EXPECT_EQ(ini.GetString("Top", "'dflt' ", ""), "'dflt' ");  // not even the default is touched
    EXPECT_EQ(ini.GetInt("Top", 9, ""), 9);
    EXPECT_EQ(ini.GetString("k", "dflt", "s"), "v");
    EXPECT_EQ(ini.GetInt("n", 9, "s"), 5);
}

// Any text that is not a number reads as zero, so "word=true" is false whatever the fallback. Only
// a missing key gives the fallback back.
TEST(IniFile, FlagsAreTrueForAnyNumberButZero) {
    TempFolder folder;
    const std::string path = folder.Write("f.ini", "[f]\r\none=1\r\ntwo=2\r\nbig=17\r\nzero=0\r\nword=true\r\n");
    CIniFile ini(path);
    const struct {
        const char* key;
        bool fallback;
        bool expected;
    } rows[] = {
        {"one", false, true},   {"two", false, true},    {"big", false, true},  {"zero", true, false},
        {"word", true, false},  {"missing", true, true}, {"missing", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(ini.GetBool(row.key, row.fallback, "f"), row.expected);
    }
}

TEST(IniFile, BufferGrowsUntilTheValueFits) {
    TempFolder folder;
    const struct {
        std::size_t length;
        std::size_t bufferAfter;
    } rows[] = {
        {1021, 1024},  // fits with room to spare
        {1022, 2048},  // might have been cut: one enlargement
        {2000, 2048},
        {5000, 8192},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const std::string value(row.length, 'v');
        CIniFile ini(folder.Write("long" + std::to_string(row.length) + ".ini", "[s]\r\nk=" + value + "\r\n"));
        EXPECT_EQ(ini.GetString("k", "", "s"), value);
        EXPECT_EQ(ini.BufferSize(), row.bufferAfter);
    }
}

TEST(IniFile, AValueLongerThanTheLargestBufferIsCut) {
    TempFolder folder;
    const std::string value(CIniFile::kMaxBufferSize + 10, 'x');
    CIniFile ini(folder.Write("huge.ini", "[s]\r\nk=" + value + "\r\nshort=s\r\n"));
    // One slot of the largest buffer holds the terminator, so kMaxBufferSize - 1 characters come
    // back.
    EXPECT_EQ(ini.GetString("k", "", "s"), value.substr(0, CIniFile::kMaxBufferSize - 1));
    EXPECT_EQ(ini.BufferSize(), CIniFile::kMaxBufferSize);
    EXPECT_EQ(ini.GetString("short", "", "s"), "s");  // the grown buffer stays
    EXPECT_EQ(ini.BufferSize(), CIniFile::kMaxBufferSize);
}

// A reader parses its file once, also for a value read again at every enlargement of the buffer
// (where the platform parses the file itself).
TEST(IniFile, ReadsOfOneReaderParseTheFileOnce) {
#ifdef _WIN32
    // On Windows the system reads the file itself, so the reader never parses it and its count
    // stays zero.
    constexpr std::size_t kParses = 0;  // the system reads the file
#else
    constexpr std::size_t kParses = 1;
#endif
    TempFolder folder;
    const std::string value(CIniFile::kMaxBufferSize + 10, 'x');
    CIniFile ini(folder.Write("big.ini", "[s]\r\nn=3\r\nk=" + value + "\r\n"));
    // The long value forces every enlargement before the count is checked.
    EXPECT_EQ(ini.GetString("k", "", "s").size(), CIniFile::kMaxBufferSize - 1);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(ini.GetInt("n", 0, "s"), 3);
        EXPECT_TRUE(ini.GetBool("n", false, "s"));
    }
    EXPECT_EQ(ini.FileLoads(), kParses);
}

TEST(IniFile, PathIsCutTo259Characters) {
    const std::string longPath(300, 'p');
    EXPECT_EQ(CIniFile(longPath).Path(), std::string(259, 'p'));
    std::string text;
    for (int i = 0; i < 300; ++i) text += "\xC3\xBC";
    // Each "ü" is two bytes in UTF-8, so 259 characters are 518 bytes.
    EXPECT_EQ(CIniFile(text).Path(), text.substr(0, 259 * 2));  // characters, not bytes
}
