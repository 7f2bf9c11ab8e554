// The run record's text: everything written is read back the same, and anything damaged,
// incomplete or of another version is refused as a whole.
#include "app/run/run_record_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Fills the record's fields with values unlike the defaults, including limit values, characters
// that need escaping, a non-ASCII byte, and Firefox list entries that are absent, empty and
// null-terminated, so one round trip exercises escaping, number bounds and list lengths together.
RunRecord FullRecord() {
    RunRecord record;
    record.launcher = {4321, 987654321012ULL, "/media/stick one/tarnel", "0"};
    record.bootIdentity = "5b0c3a8e-1f7d-4c39-9c4e-2b1d7a6f0e11";
    record.tempFolder = "/tmp/Kalvoro_4321/";
    record.tempFolderIdentity = "2049:131090:0";
    record.deleteTempFolder = true;
    record.baseFolder = "C:\\Stick\\new\\ras=1\\";  // backslash, "\n" lookalike, '='
    record.siteHost = "site.local";
    record.unpackedDatabaseFolder = "/tmp/Kalvoro_100/encdb/";
    record.hostsEntryAdded = true;
    record.hostsName = "site.local";
    record.hostsAddress = "192.0.2.7";
    record.ejectionLocked = true;
    record.mirrorFolder = "line\none\rtwo\\";  // control characters survive
    record.deleteMirror = true;
    record.mySqlDataFolder = "server\\mysql\\data";
    record.runId = "1a2b-3c";
    record.additionalFilesRewritten = true;
    record.webPort = 8080;
    record.databasePort = 3306;
    record.webServerStarted = true;
    record.webServer = {77, 12, "/media/stick/server/Apache/bin/Apache", "S-1-5-21-1-2-3-1001"};
    record.webWorkersOwner = "33";
    record.databaseServerStarted = true;
    // 4294967295 and 18446744073709551615 are the largest 32-bit and 64-bit unsigned values; the
    // damaged-text cases check that one more, 4294967296 as an id, is refused.
    record.databaseServer = {4294967295u, 18446744073709551615ULL, "/usr/sbin/mariadbd \xc3\xa9", "0"};
    record.databaseConfigFolder = "/tmp/Kalvoro_4321/";
    record.databaseAdminTool = "/media/stick/server/mysql/bin/mysqladmin.exe";
    record.databaseServerAccount = "33";
    // The last two values are written as the line "database-handover.account=33:33", which the
    // damaged-text cases cut down to a missing or empty group.
    record.databaseHandover = {"/media/stick/dbdir/", "2049:131100:0", 0, 4294967295u, 33, 33};
    record.proxyExceptionHost = "site.local";
    record.firefox.profileName = "Kalvoro";
    record.firefox.folder = "/root/.mozilla/firefox/";
    record.firefox.profilesFolder = "/root/.mozilla/firefox/";
    record.firefox.cachesFolder = "/root/.cache/mozilla/firefox/";
    // A list's bytes as they were, whatever they hold: line ends, lengths and colons included.
    record.firefox.lists = {{"profiles.ini", "[Profile0]\r\nName=default\nPath=12:ab\\c\n"},
                            {"installs.ini", std::nullopt},
                            {"empty.ini", ""}};
    // The null byte is appended after construction because a string literal would end at it; the
    // contents then end in '\0', so the list must be bounded by its written length and not by a
    // terminator.
    record.firefox.lists[0].contents->push_back('\0');
    record.firefox.folderExisted = true;
    record.firefox.cachesFolderExisted = true;
    // The damaged-text cases search for "firefox.made-by-the-run=13:"; 13 is the length of "Crash
    // Reports", the first item.
    record.firefox.madeByTheRun = {"Crash Reports", "Pending Pings"};
    // The empty item checks that a zero-length entry survives and is not dropped.
    record.firefox.groupsBefore = {"3:x.sqlite", ""};
    record.firefox.sideFoldersMade = {"/root/.config/mozilla/firefox-esr/", "/root/.config/mozilla/"};
    record.browserProfile = "/tmp/Kalvoro_4321/browser-profile";
    record.browserProfileIdentity = "2049:131099:0";
    return record;
}

// Both the default record and the full one must come back equal through RunRecord's operator==
// after FormatRunRecord then ParseRunRecord.
TEST(RunRecordText, EveryFieldIsReadBackAsWritten) {
    for (const RunRecord& record : {RunRecord{}, FullRecord()}) {
        std::string problem;
        const auto read = ParseRunRecord(FormatRunRecord(record), problem);
        ASSERT_TRUE(read.has_value()) << problem;
        EXPECT_EQ(*read, record);
    }
}

// Only the first occurrence is replaced, so "carriage return line ends" alters just the header's
// line end. If `from` is absent the text is returned unchanged; such a case would then parse and
// its expectation would fail.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(RunRecordText, DamagedTextIsRefusedWhole) {
    const std::string good = FormatRunRecord(FullRecord());
    const std::string header = "tarnel-run-record " + std::to_string(kRunRecordVersion);
    // Lists are written as length-prefixed items: "12:installs.ini" then "1:-" for absent
    // contents, while "9:empty.ini" is followed by "1:+" and the bytes. The cases break these
    // lengths and markers, as well as numbers, escapes, keys and the header's version.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut short in a line", good.substr(0, good.size() - 5)},
        {"cut short after a line", good.substr(0, good.find("run-id="))},
        {"an older version", Replaced(good, header, "tarnel-run-record 1")},
        {"a later version", Replaced(good, header, "tarnel-run-record " + std::to_string(kRunRecordVersion + 1))},
        {"version 2 with fields of versions 3 and 4", Replaced(good, header, "tarnel-run-record 2")},
        {"version 3 with fields of version 4", Replaced(good, header, "tarnel-run-record 3")},
        {"no header", good.substr(good.find('\n') + 1)},
        {"unknown key", good + "password=secret\n"},
        {"repeated key", good + "web-port=81\n"},
        {"line without '='", good + "web-port\n"},
        {"truth value not 0 or 1", Replaced(good, "hosts-entry-added=1", "hosts-entry-added=yes")},
        {"negative id", Replaced(good, "web-server.id=77", "web-server.id=-77")},
        {"number with a sign", Replaced(good, "web-port=8080", "web-port=+8080")},
        {"number with leading zero", Replaced(good, "web-port=8080", "web-port=08080")},
        {"number with blanks", Replaced(good, "web-port=8080", "web-port= 8080")},
        {"number too large", Replaced(good, "web-server.id=77", "web-server.id=4294967296")},
        {"unknown escape", Replaced(good, "run-id=1a2b-3c", "run-id=1a\\t")},
        {"escape at the end", Replaced(good, "run-id=1a2b-3c", "run-id=1a\\")},
        {"carriage return line ends", Replaced(good, "\n", "\r\n")},
        {"list text longer than the rest", Replaced(good, "firefox.made-by-the-run=13:", "firefox.made-by-the-run=99:")},
        {"list text without its length", Replaced(good, "firefox.made-by-the-run=13:", "firefox.made-by-the-run=:")},
        {"list text with a signed length", Replaced(good, "firefox.made-by-the-run=13:", "firefox.made-by-the-run=+13:")},
        {"Firefox list neither there nor not", Replaced(good, "12:installs.ini1:-", "12:installs.ini1:?")},
        {"Firefox list without its bytes", Replaced(good, "9:empty.ini1:+", "9:empty.ini")},
        {"version 5 with the lent database folder", Replaced(good, header, "tarnel-run-record 5")},
        {"account without its group", Replaced(good, "database-handover.account=33:33", "database-handover.account=33")},
        {"account with an empty group", Replaced(good, "database-handover.account=33:33", "database-handover.account=33:")},
    };
    // Each case must be refused outright, with a non-empty explanation in `problem`.
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(ParseRunRecord(c.text, problem).has_value()) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
}

// The record as an earlier version wrote it: the current text without the newer fields.
std::string OlderText(const RunRecord& record, int version) {
    // The key is the text before the first '='; the header line has no '=', so its key is the
    // whole line and matches no field group. It is instead rewritten with the requested version.
    std::string text;
    std::istringstream lines(FormatRunRecord(record));
    const std::string header = "tarnel-run-record " + std::to_string(kRunRecordVersion);
    for (std::string line; std::getline(lines, line);) {
        const std::string key = line.substr(0, line.find('='));
        // Version-six keys are classified first and excluded from ofThree, because a
        // "database-handover." key ending in ".owner" would otherwise be counted as a
        // version-three field.
        const bool ofSix = key.rfind("database-handover.", 0) == 0 || key == "database-server-account";
        const bool ofThree = !ofSix && (key == "boot-identity" || key == "temp-folder-identity" || key == "web-workers-owner" ||
                             (key.size() > 6 && key.compare(key.size() - 6, 6, ".owner") == 0));
        const bool ofFour =
            key == "site-host" || key == "firefox.side-folders-made" || key.rfind("browser-profile", 0) == 0;
        const bool ofFive = key == "unpacked-database-folder";
        // Each group is dropped when the target version predates it: version 4, for example, drops
        // the version-five and version-six lines and keeps those of three and four.
        if ((ofThree && version < 3) || (ofFour && version < 4) || (ofFive && version < 5) || (ofSix && version < 6))
            continue;
        // getline strips the '\n', so it is added back for each kept line.
        text += (line == header ? "tarnel-run-record " + std::to_string(version) : line) + "\n";
    }
    return text;
}

// A record written before the boot, the owners and the folder's identity were kept, or before the
// site's host and the Mozilla profile were, is still read: those facts are empty, so nothing that
// needs them is acted on.
TEST(RunRecordText, OlderRecordsAreReadWithoutTheNewerFacts) {
    // All the tested versions predate version six, so the handover and the database server's
    // account are cleared for each of them. The later clears follow the same grouping as
    // OlderText, so the parser must leave every missing newer field empty and still return the
    // rest unchanged.
    for (const int version : {2, 3, 4, 5}) {
        RunRecord record = FullRecord();
        std::string problem;
        const auto read = ParseRunRecord(OlderText(record, version), problem);
        ASSERT_TRUE(read.has_value()) << version << ": " << problem;
        record.databaseHandover = {};
        record.databaseServerAccount.clear();
        if (version < 5) record.unpackedDatabaseFolder.clear();
        if (version < 4) {
            record.siteHost.clear();
            record.firefox.sideFoldersMade.clear();
            record.browserProfile.clear();
            record.browserProfileIdentity.clear();
        }
        if (version < 3) {
            record.bootIdentity.clear();
            record.tempFolderIdentity.clear();
            record.webWorkersOwner.clear();
            record.launcher.owner.clear();
            record.webServer.owner.clear();
            record.databaseServer.owner.clear();
        }
        EXPECT_EQ(*read, record) << version;
    }
}

}  // namespace
