#include "e2e/machine_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "e2e/process_table.h"

namespace e2e {

RunTrace Ended(LauncherWatch& watch, const std::string& runFolder) {
    watch.Stop();
    return {watch.Processes(), runFolder};
}

RunTrace Ended(StackRun& run) { return Ended(run.Watch(), run.RunFolder()); }

// The data folder lent to the database server's account for a run (a launcher run as root) is
// wholly back with the medium's owner (this test's account, or the one the medium was given to):
// also what the server made.
static void ExpectDataFolderIsTheMediumOwners(const StackRun& run) {
    struct stat medium{};
    ASSERT_EQ(lstat(run.Medium().c_str(), &medium), 0) << run.Medium();
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator at(run.Medium("dbdir"), error), end; !error && at != end;
         at.increment(error)) {
        struct stat info{};
        if (lstat(at->path().c_str(), &info) == 0) {
            EXPECT_EQ(info.st_uid, medium.st_uid) << at->path();
        }
    }
}

void ExpectMachineAsBefore(const StackRun& run, const std::vector<RunTrace>& runs) {
    for (const auto& trace : runs) {
        for (const auto& process : trace.processes)
            EXPECT_FALSE(IsAlive(process.pid)) << process.name << " " << process.pid << " still runs";
        EXPECT_FALSE(PathExists(trace.runFolder)) << trace.runFolder;
    }
    EXPECT_EQ(ReadFile(run.Medium("htdocs/e2e-extra.txt")), StackRun::kExtraFileOriginal);
    EXPECT_FALSE(PathExists(run.Medium("htdocs/e2e-extra.txt.bak")));
    ExpectDataFolderIsTheMediumOwners(run);
    std::error_code error;
    EXPECT_TRUE(!std::filesystem::exists(run.RecordFolder(), error) || std::filesystem::is_empty(run.RecordFolder(), error))
        << "a run record was left in " << run.RecordFolder();
}

}  // namespace e2e
