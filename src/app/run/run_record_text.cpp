/*
 * Turns a RunRecord into line-based text and back. A single table of Field entries, built once by
 * Fields(), pairs each key with a writer and a reader that reach their member through member
 * pointers. FormatRunRecord writes every table entry in table order under the current version's
 * header. ParseRunRecord accepts a line only when its key belongs to a field of the header's
 * version. It then checks that every such field appeared exactly once. A new field needs one table
 * entry whose since is the version that introduced it.
 */
#include "app/run/run_record_text.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

namespace {

// The header line must equal this prefix plus the decimal version exactly; a trailing space or
// leading zero makes the version unknown.
const std::string kHeader = "tarnel-run-record ";

std::string Escaped(const std::string& value) {
    std::string text;
    for (const char c : value) {
        if (c == '\\') text += "\\\\";
        else if (c == '\n') text += "\\n";
        else if (c == '\r') text += "\\r";
        else text += c;
    }
    return text;
}

// Strict inverse of Escaped: a backslash followed by anything but \, n or r is refused. On failure
// value may hold a partial result, but the caller then refuses the whole record.
bool Unescape(const std::string& text, std::string& value) {
    value.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            value += text[i];
            continue;
        }
        // A lone backslash at the very end has nothing to escape and is refused.
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\': value += '\\'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            default: return false;
        }
    }
    return true;
}

// Texts one after the other, each as "<length>:<text>", so that any byte may be in them.
std::string JoinedTexts(const std::vector<std::string>& texts) {
    std::string joined;
    // Example: {"ab", ""} joins to "2:ab0:"; an empty vector joins to "".
    for (const auto& text : texts) joined += std::to_string(text.size()) + ":" + text;
    return joined;
}

// Reads the digits up to the next colon as a length, then takes exactly that many bytes, so colons
// inside a text are harmless. Tracing "2:ab0:": colon at 1, length 2, text "ab", at becomes 4;
// colon at 5, length 0, text "", at becomes 6 and the loop ends. An empty string gives no texts
// and succeeds.
bool SplitTexts(const std::string& joined, std::vector<std::string>& texts) {
    texts.clear();
    for (std::size_t at = 0; at < joined.size();) {
        const auto colon = joined.find(':', at);
        std::size_t length = 0;
        if (colon == std::string::npos) return false;
        const auto [end, error] = std::from_chars(joined.data() + at, joined.data() + colon, length);
        // Refuses an empty length (colon right at at) and any non-digit before the colon, since
        // from_chars must stop exactly at the colon.
        if (error != std::errc() || end != joined.data() + colon || colon == at) return false;
        // Compared against the bytes left after the colon rather than adding to colon, so a huge
        // length cannot wrap around; colon is below size, so the subtraction cannot underflow.
        if (length > joined.size() - colon - 1) return false;
        texts.push_back(joined.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    return true;
}

// Firefox's lists as texts: the name, then "-" for a list that did not exist or "+" and its bytes.
std::vector<std::string> ListTexts(const std::vector<FirefoxFolderState::List>& lists) {
    // Each list yields two texts. The marker keeps a list that did not exist ("-") apart from one
    // that existed empty ("+").
    std::vector<std::string> texts;
    for (const auto& list : lists) {
        texts.push_back(list.name);
        texts.push_back(list.contents ? "+" + *list.contents : "-");
    }
    return texts;
}

bool ListsFromTexts(const std::vector<std::string>& texts, std::vector<FirefoxFolderState::List>& lists) {
    lists.clear();
    // Texts must come in name/contents pairs; an odd count means a damaged value.
    if (texts.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < texts.size(); i += 2) {
        const std::string& contents = texts[i + 1];
        if (contents == "-")
            lists.push_back({texts[i], std::nullopt});
        else if (!contents.empty() && contents[0] == '+')
            lists.push_back({texts[i], contents.substr(1)});
        else
            return false;
    }
    return true;
}

// Refuses empty text and leading zeros ("07"), while "0" passes, so each number has the single
// spelling std::to_string writes. from_chars also refuses signs, trailing characters and values
// that do not fit Number.
template <typename Number>
bool ReadNumber(const std::string& text, Number& number) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// write must return a value without line feeds; read returns false on any text it does not accept.
// The default since of 2 equals kOldestRunRecordVersion, so unmarked fields are expected in every
// record.
struct Field {
    std::string key;
    std::function<std::string(const RunRecord&)> write;
    std::function<bool(RunRecord&, const std::string&)> read;
    int since = 2;  // the first version of the record that holds it
};

Field Since(int version, Field field) {
    field.since = version;
    return field;
}

// The member pointer lets one lambda pair serve any string member of RunRecord.
Field Text(const char* key, std::string RunRecord::*member) {
    return {key, [member](const RunRecord& r) { return Escaped(r.*member); },
            [member](RunRecord& r, const std::string& v) { return Unescape(v, r.*member); }};
}

std::string FlagText(bool flag) { return flag ? "1" : "0"; }

bool ReadFlag(const std::string& text, bool& flag) {
    // Only exactly "0" or "1" pass; "true", "01" or an empty value are refused.
    if (text != "0" && text != "1") return false;
    flag = text == "1";
    return true;
}

Field Flag(const char* key, bool RunRecord::*member) {
    return {key, [member](const RunRecord& r) { return FlagText(r.*member); },
            [member](RunRecord& r, const std::string& v) { return ReadFlag(v, r.*member); }};
}

template <typename Number>
Field Count(const char* key, Number RunRecord::*member) {
    // Round-trips because to_string writes decimal without leading zeros, which is the form
    // ReadNumber requires.
    return {key, [member](const RunRecord& r) { return std::to_string(r.*member); },
            [member](RunRecord& r, const std::string& v) { return ReadNumber(v, r.*member); }};
}

// A text, flag or list of texts of Firefox's folder, under "firefox.<name>".
Field FirefoxText(const char* name, std::string FirefoxFolderState::*member) {
    return {std::string("firefox.") + name, [member](const RunRecord& r) { return Escaped(r.firefox.*member); },
            [member](RunRecord& r, const std::string& v) { return Unescape(v, r.firefox.*member); }};
}

Field FirefoxFlag(const char* name, bool FirefoxFolderState::*member) {
    return {std::string("firefox.") + name, [member](const RunRecord& r) { return FlagText(r.firefox.*member); },
            [member](RunRecord& r, const std::string& v) { return ReadFlag(v, r.firefox.*member); }};
}

Field FirefoxNames(const char* name, std::vector<std::string> FirefoxFolderState::*member) {
    // Joining comes before escaping because the length prefixes count raw bytes; reading must
    // reverse the order: unescape first, then split.
    return {std::string("firefox.") + name,
            [member](const RunRecord& r) { return Escaped(JoinedTexts(r.firefox.*member)); },
            [member](RunRecord& r, const std::string& v) {
                std::string joined;
                return Unescape(v, joined) && SplitTexts(joined, r.firefox.*member);
            }};
}

Field FirefoxLists() {
    // Three layers on write: the marker per list, the length prefixes, then escaping of the whole;
    // the reader peels them off in reverse.
    return {"firefox.lists", [](const RunRecord& r) { return Escaped(JoinedTexts(ListTexts(r.firefox.lists))); },
            [](RunRecord& r, const std::string& v) {
                std::string joined;
                std::vector<std::string> texts;
                return Unescape(v, joined) && SplitTexts(joined, texts) && ListsFromTexts(texts, r.firefox.lists);
            }};
}

// The three facts of a recorded process, under "<prefix>.id", ".start" and ".executable".
void AddProcess(std::vector<Field>& fields, const std::string& prefix, RecordedProcess RunRecord::*member) {
    fields.push_back({prefix + ".id", [member](const RunRecord& r) { return std::to_string((r.*member).id); },
                      [member](RunRecord& r, const std::string& v) { return ReadNumber(v, (r.*member).id); }});
    fields.push_back({prefix + ".start",
                      [member](const RunRecord& r) { return std::to_string((r.*member).startTime); },
                      [member](RunRecord& r, const std::string& v) { return ReadNumber(v, (r.*member).startTime); }});
    fields.push_back({prefix + ".executable", [member](const RunRecord& r) { return Escaped((r.*member).executable); },
                      [member](RunRecord& r, const std::string& v) { return Unescape(v, (r.*member).executable); }});
    // The owner first appears in version 3, so a version-2 record leaves it empty, and
    // IsRecordedProcess then never matches that process.
    fields.push_back({prefix + ".owner", [member](const RunRecord& r) { return Escaped((r.*member).owner); },
                      [member](RunRecord& r, const std::string& v) { return Unescape(v, (r.*member).owner); }, 3});
}

// "<user>:<group>" of an account, under the key.
Field AccountIds(const char* key, std::uint32_t DatabaseHandover::*user, std::uint32_t DatabaseHandover::*group) {
    return {key,
            [user, group](const RunRecord& r) {
                return std::to_string(r.databaseHandover.*user) + ":" + std::to_string(r.databaseHandover.*group);
            },
            [user, group](RunRecord& r, const std::string& v) {
                // Splits at the first colon, e.g. "1000:50". Extra text, such as a second colon,
                // stays in the group part, and ReadNumber refuses it there.
                const auto colon = v.find(':');
                return colon != std::string::npos && ReadNumber(v.substr(0, colon), r.databaseHandover.*user) &&
                       ReadNumber(v.substr(colon + 1), r.databaseHandover.*group);
            },
            6};
}

Field HandoverText(const char* key, std::string DatabaseHandover::*member) {
    return {key, [member](const RunRecord& r) { return Escaped(r.databaseHandover.*member); },
            [member](RunRecord& r, const std::string& v) { return Unescape(v, r.databaseHandover.*member); }, 6};
}

const std::vector<Field>& Fields() {
    // Built once on first use. Keys must be unique: with a duplicate, seen would count it once
    // while held counted it twice, so every parse would fail with "fields missing".
    static const std::vector<Field> fields = [] {
        std::vector<Field> table;
        AddProcess(table, "launcher", &RunRecord::launcher);
        table.push_back(Since(3, Text("boot-identity", &RunRecord::bootIdentity)));
        table.push_back(Text("temp-folder", &RunRecord::tempFolder));
        table.push_back(Since(3, Text("temp-folder-identity", &RunRecord::tempFolderIdentity)));
        table.push_back(Flag("delete-temp-folder", &RunRecord::deleteTempFolder));
        table.push_back(Text("base-folder", &RunRecord::baseFolder));
        table.push_back(Since(4, Text("site-host", &RunRecord::siteHost)));
        table.push_back(Flag("hosts-entry-added", &RunRecord::hostsEntryAdded));
        table.push_back(Text("hosts-name", &RunRecord::hostsName));
        table.push_back(Text("hosts-address", &RunRecord::hostsAddress));
        table.push_back(Flag("ejection-locked", &RunRecord::ejectionLocked));
        table.push_back(Text("mirror-folder", &RunRecord::mirrorFolder));
        table.push_back(Flag("delete-mirror", &RunRecord::deleteMirror));
        table.push_back(Text("mysql-data-folder", &RunRecord::mySqlDataFolder));
        table.push_back(Text("run-id", &RunRecord::runId));
        table.push_back(Flag("additional-files-rewritten", &RunRecord::additionalFilesRewritten));
        table.push_back(Count("web-port", &RunRecord::webPort));
        table.push_back(Count("database-port", &RunRecord::databasePort));
        table.push_back(Flag("web-server-started", &RunRecord::webServerStarted));
        AddProcess(table, "web-server", &RunRecord::webServer);
        table.push_back(Since(3, Text("web-workers-owner", &RunRecord::webWorkersOwner)));
        table.push_back(Flag("database-server-started", &RunRecord::databaseServerStarted));
        AddProcess(table, "database-server", &RunRecord::databaseServer);
        table.push_back(Text("database-config-folder", &RunRecord::databaseConfigFolder));
        table.push_back(Text("database-admin-tool", &RunRecord::databaseAdminTool));
        table.push_back(Since(5, Text("unpacked-database-folder", &RunRecord::unpackedDatabaseFolder)));
        table.push_back(Since(6, Text("database-server-account", &RunRecord::databaseServerAccount)));
        // The handover fields carry since 6 from their helpers, not through Since.
        table.push_back(HandoverText("database-handover.folder", &DatabaseHandover::folder));
        table.push_back(HandoverText("database-handover.identity", &DatabaseHandover::identity));
        table.push_back(AccountIds("database-handover.owner", &DatabaseHandover::ownerUser, &DatabaseHandover::ownerGroup));
        table.push_back(
            AccountIds("database-handover.account", &DatabaseHandover::accountUser, &DatabaseHandover::accountGroup));
        table.push_back(Text("proxy-exception-host", &RunRecord::proxyExceptionHost));
        table.push_back(FirefoxText("profile-name", &FirefoxFolderState::profileName));
        table.push_back(FirefoxText("folder", &FirefoxFolderState::folder));
        table.push_back(FirefoxText("profiles-folder", &FirefoxFolderState::profilesFolder));
        table.push_back(FirefoxText("caches-folder", &FirefoxFolderState::cachesFolder));
        table.push_back(FirefoxLists());
        table.push_back(FirefoxFlag("folder-existed", &FirefoxFolderState::folderExisted));
        table.push_back(FirefoxFlag("profiles-folder-existed", &FirefoxFolderState::profilesFolderExisted));
        table.push_back(FirefoxFlag("caches-folder-existed", &FirefoxFolderState::cachesFolderExisted));
        table.push_back(FirefoxNames("made-by-the-run", &FirefoxFolderState::madeByTheRun));
        table.push_back(FirefoxNames("groups-before", &FirefoxFolderState::groupsBefore));
        table.push_back(Since(4, FirefoxNames("side-folders-made", &FirefoxFolderState::sideFoldersMade)));
        table.push_back(Since(4, Text("browser-profile", &RunRecord::browserProfile)));
        table.push_back(Since(4, Text("browser-profile-identity", &RunRecord::browserProfileIdentity)));
        return table;
    }();
    return fields;
}

}  // namespace

std::string FormatRunRecord(const RunRecord& record) {
    // Always writes the newest version with every field. Every line ends in a line feed, which
    // lets ParseRunRecord spot a text that was cut off.
    std::string text = kHeader + std::to_string(kRunRecordVersion) + "\n";
    for (const Field& field : Fields()) text += field.key + "=" + field.write(record) + "\n";
    return text;
}

std::optional<RunRecord> ParseRunRecord(const std::string& text, std::string& problem) {
    // A write cut short almost always loses the final line feed; empty text is refused too.
    if (text.empty() || text.back() != '\n') {
        problem = "cut short";
        return std::nullopt;
    }
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    int version = 0;
    // An unknown header leaves version at 0, which no field's since can match.
    for (int known = kOldestRunRecordVersion; known <= kRunRecordVersion; ++known)
        if (line == kHeader + std::to_string(known)) version = known;
    if (version == 0) {
        problem = "not a record of version " + std::to_string(kOldestRunRecordVersion) + " to " +
                  std::to_string(kRunRecordVersion);
        return std::nullopt;
    }
    RunRecord record;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        // Only the first '=' separates, so values may contain '='. A line without '=' takes the
        // whole line as key and is refused by the check below, as is an empty line.
        const auto equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const Field* field = nullptr;
        // A field newer than the record's version counts as an unknown key.
        for (const Field& candidate : Fields())
            if (key == candidate.key && candidate.since <= version) field = &candidate;
        // The key goes into seen only when known, and read runs only on its first occurrence, so
        // seen holds nothing but distinct, valid keys.
        if (equals == std::string::npos || !field || !seen.insert(key).second ||
            !field->read(record, line.substr(equals + 1))) {
            problem = "bad line: " + line;
            return std::nullopt;
        }
    }
    // Because seen holds distinct held keys only, equal counts prove every field of that version
    // appeared. Example: a version-2 record needs every since-2 field and may hold none added in
    // versions 3 to 6.
    const auto held = std::count_if(Fields().begin(), Fields().end(),
                                    [version](const Field& field) { return field.since <= version; });
    if (seen.size() != static_cast<std::size_t>(held)) {
        problem = "fields missing";
        return std::nullopt;
    }
    // Fields newer than the record's version keep the values of a default-constructed RunRecord.
    return record;
}
