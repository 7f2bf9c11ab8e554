#include "app/run/run_record_file.h"

#include "app/run/run_record_text.h"
#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "support/trace.h"

RunRecordFile::RunRecordFile(std::string folder, const RecordedProcess& launcher)
    : path_(folder.empty() ? std::string() : folder + NameFor(launcher)) {}

std::string RunRecordFile::NameFor(const RecordedProcess& launcher) {
    return "run-" + std::to_string(launcher.id) + "-" + std::to_string(launcher.startTime) + kRunRecordExtension;
}

bool RunRecordFile::Save(const RunRecord& record) {
    if (path_.empty()) return false;
    // Not flushed to the disk: the record serves a later launcher on a machine that kept
    // running, and a flush per step would slow the start-up down many times over.
    if (platform::SwapInFileContents(path_, FormatRunRecord(record))) {
        saved_ = true;
        return true;
    }
    WriteLog(kTraceFile, "run record not written: %s\n", path_.c_str());
    return false;
}

void RunRecordFile::Remove() {
    if (!saved_) return;
    if (!platform::RemoveFile(path_)) WriteLog(kTraceFile, "run record not removed: %s\n", path_.c_str());
    saved_ = false;
}
