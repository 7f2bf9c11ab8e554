#pragma once
// The file that holds a run's record while the run lasts: replaced whole at each step (a new
// file renamed over the old), so that it always holds a complete record, and removed
// once the shutdown has undone everything. Its name comes from the launcher's id and start time,
// so launchers running side by side never share one.
#include <string>

#include "app/run/run_record.h"

inline constexpr char kRunRecordExtension[] = ".record";

class RunRecordFile {
public:
    // folder ends in a separator (platform::RunRecordFolder); empty: nothing is ever written.
    RunRecordFile(std::string folder, const RecordedProcess& launcher);

    static std::string NameFor(const RecordedProcess& launcher);

    // False (traced) when the record could not be written; the run goes on.
    bool Save(const RunRecord& record);
    void Remove();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool saved_ = false;
};
