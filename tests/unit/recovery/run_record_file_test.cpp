// The record file of a run: each save leaves exactly the latest complete record under the name,
// never writes through a link put in its place, and the file goes at the end.
#include "app/run/run_record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/run/run_record_text.h"
#include "support/temp_folder.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RunRecordFile, HoldsTheLatestRecordAndGoesAtTheEnd) {
    TempFolder folder;
    const RecordedProcess launcher{12, 34, "/m/tarnel", "1000"};
    RunRecordFile file(folder.Path(), launcher);
    EXPECT_EQ(file.Path(), folder.Path("run-12-34.record"));
    RunRecord record;
    record.launcher = launcher;
    ASSERT_TRUE(file.Save(record));
    record.webPort = 8080;
    ASSERT_TRUE(file.Save(record));
    EXPECT_EQ(ReadAll(file.Path()), FormatRunRecord(record));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Fs()), {}), 1) << "a temporary file was left";
    file.Remove();
    EXPECT_FALSE(std::filesystem::exists(file.Path()));
}

TEST(RunRecordFile, ReplacesALinkInItsPlaceWithoutWritingThroughIt) {
    TempFolder folder;
    const RecordedProcess launcher{12, 34, "/m/tarnel", "1000"};
    { std::ofstream(folder.Fs("victim")) << "keep me"; }
    std::error_code error;
    std::filesystem::create_symlink(folder.Fs("victim"), folder.Fs("run-12-34.record"), error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    RunRecordFile file(folder.Path(), launcher);
    ASSERT_TRUE(file.Save(RunRecord{}));
    EXPECT_EQ(ReadAll(folder.Fs("victim")), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(folder.Fs("run-12-34.record")));
}

TEST(RunRecordFile, WithoutAFolderNothingIsWritten) {
    RunRecordFile file("", RecordedProcess{1, 2, "x", "1000"});
    EXPECT_FALSE(file.Save(RunRecord{}));
    file.Remove();  // nothing to remove, nothing happens
}

}  // namespace
