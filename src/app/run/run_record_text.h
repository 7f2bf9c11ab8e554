#pragma once
// The run record as a small text file: a first line "tarnel-run-record <version>", then one
// "key=value" line per field of that version, every field once. Values are written as they are, with '\' , line
// feed and carriage return escaped as "\\", "\n" and "\r"; truth values are 0 or 1, numbers are
// decimal; a list of texts is written as "<length>:<text>" for each, one after the other, and
// then escaped as a whole. Reading is strict: another version, an unknown, missing or repeated key, a value
// that is not of its kind: the whole text is refused, so a damaged record is never acted on.
#include <optional>
#include <string>

#include "app/run/run_record.h"

// Version 3 added the boot, the processes' owners, the run folder's identity and the web
// server's workers' account. A record of version 2 is still read, those fields empty: what it
// cannot prove is left alone. Version 4 added the site's host, the browser's profile folder and the
// side folders of Firefox's that the run made; version 5 the folder of the unpacked database;
// version 6 the database server's account and the data folder lent to it (folder, identity, owner
// and account as "<user id>:<group id>").
inline constexpr int kRunRecordVersion = 6;
inline constexpr int kOldestRunRecordVersion = 2;

std::string FormatRunRecord(const RunRecord& record);
// nullopt when the text is not a complete record of a known version; why, in problem.
std::optional<RunRecord> ParseRunRecord(const std::string& text, std::string& problem);
