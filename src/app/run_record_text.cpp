/*
 * Turns a RunRecord into line-based text and back, so the record can be kept on disk and read by a
 * later run. A static table pairs each key with a writer and a reader. FormatRunRecord writes a
 * header carrying kRunRecordVersion, then one "key=value" line per field in table order.
 * ParseRunRecord checks that header, hands each line to its field's reader, and accepts the record
 * only when every field appears exactly once. Text values are escaped so that a value can never
 * break a line.
 */
#include "app/run_record_text.h"

#include <charconv>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

namespace {

const std::string kHeader = "tarnel-run-record ";

// The backslash is doubled, so a value holding a backslash followed by 'n' is written as three
// characters, while a real newline is written as two; Unescape can tell them apart.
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

// Fails on a backslash at the very end or on any escape other than backslash, n or r, so the whole
// record is then rejected.
bool Unescape(const std::string& text, std::string& value) {
    value.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            value += text[i];
            continue;
        }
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

template <typename Number>
bool ReadNumber(const std::string& text, Number& number) {
    // Rejects empty text and leading zeros ("0" passes, "07" does not), so each number has only
    // the form std::to_string writes; from_chars then rejects signs other than '-', out-of-range
    // values and trailing text such as "12x".
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// One line of the record: its key, how the member is written as text and how it is read back
// (false when the text is not valid).
struct Field {
    std::string key;
    std::function<std::string(const RunRecord&)> write;
    std::function<bool(RunRecord&, const std::string&)> read;
};

Field Text(const char* key, std::string RunRecord::*member) {
    return {key, [member](const RunRecord& r) { return Escaped(r.*member); },
            [member](RunRecord& r, const std::string& v) { return Unescape(v, r.*member); }};
}

// Only "0" and "1" are read back; "true" or an empty value makes the line bad.
Field Flag(const char* key, bool RunRecord::*member) {
    return {key, [member](const RunRecord& r) { return std::string(r.*member ? "1" : "0"); },
            [member](RunRecord& r, const std::string& v) {
                if (v != "0" && v != "1") return false;
                r.*member = v == "1";
                return true;
            }};
}

template <typename Number>
Field Count(const char* key, Number RunRecord::*member) {
    return {key, [member](const RunRecord& r) { return std::to_string(r.*member); },
            [member](RunRecord& r, const std::string& v) { return ReadNumber(v, r.*member); }};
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
}

// Built once on first use; the order here is the order of the written lines, while parsing accepts
// lines in any order.
const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = [] {
        std::vector<Field> table;
        AddProcess(table, "launcher", &RunRecord::launcher);
        table.push_back(Text("temp-folder", &RunRecord::tempFolder));
        table.push_back(Flag("delete-temp-folder", &RunRecord::deleteTempFolder));
        table.push_back(Text("base-folder", &RunRecord::baseFolder));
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
        table.push_back(Flag("database-server-started", &RunRecord::databaseServerStarted));
        AddProcess(table, "database-server", &RunRecord::databaseServer);
        table.push_back(Text("database-config-folder", &RunRecord::databaseConfigFolder));
        table.push_back(Text("database-admin-tool", &RunRecord::databaseAdminTool));
        return table;
    }();
    return fields;
}

}  // namespace

std::string FormatRunRecord(const RunRecord& record) {
    std::string text = kHeader + std::to_string(kRunRecordVersion) + "\n";
    for (const Field& field : Fields()) text += field.key + "=" + field.write(record) + "\n";
    return text;
}

std::optional<RunRecord> ParseRunRecord(const std::string& text, std::string& problem) {
    // A record must end in a newline, so a file whose last line was cut off mid-write is refused
    // rather than read with a partial value.
    if (text.empty() || text.back() != '\n') {
        problem = "cut short";
        return std::nullopt;
    }
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    // A header of any other version is refused outright, with no attempt to read its fields.
    if (line != kHeader + std::to_string(kRunRecordVersion)) {
        problem = "not a record of version " + std::to_string(kRunRecordVersion);
        return std::nullopt;
    }
    RunRecord record;
    std::set<std::string> seen;
    // Each line needs an '=', a known key not seen before and a value its reader accepts; an empty
    // line has no '=' and so is refused.
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const Field* field = nullptr;
        for (const Field& candidate : Fields())
            if (key == candidate.key) field = &candidate;
        if (equals == std::string::npos || !field || !seen.insert(key).second ||
            !field->read(record, line.substr(equals + 1))) {
            problem = "bad line: " + line;
            return std::nullopt;
        }
    }
    // Every key in seen is a distinct key of the table, so equal counts mean no field is missing.
    if (seen.size() != Fields().size()) {
        problem = "fields missing";
        return std::nullopt;
    }
    return record;
}
