/*
 * Tests WriteLog, which writes only while the trace environment variable names a file. After the
 * variable changes, ReloadTraceSetting must be called before the new setting takes effect. The
 * fixture saves the variable in SetUp and restores it, with a reload, in TearDown, so no test
 * leaves tracing switched on. Lines written from several threads at once must each arrive whole,
 * stamped with a UTC time to the millisecond and a bracketed number.
 */
#include "support/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class TraceTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::GetEnvironmentValue(kTraceVariable);
    }
    void TearDown() override {
        platform::SetEnvironmentValue(kTraceVariable, saved_);
        ReloadTraceSetting();
    }
    void SwitchTraceTo(const std::optional<std::string>& file) {
        platform::SetEnvironmentValue(kTraceVariable, file);
        ReloadTraceSetting();
    }
    // Reads in binary mode, so a "\r\n" line end would leave '\r' on each line and fail the
    // pattern; lines must end with '\n' alone.
    static std::vector<std::string> Lines(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    TempFolder folder_;
    std::optional<std::string> saved_;
};

// An unset variable and an empty one both mean off. Neither a write to kTraceFile nor one to a
// named path creates anything.
TEST_F(TraceTest, WritesNothingUnlessSwitchedOn) {
    const bool fixedFileExisted = fs::exists(kTraceFile);
    const fs::path named = folder_.Fs("named.txt");
    for (const std::optional<std::string>& setting :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        SwitchTraceTo(setting);
        WriteLog(kTraceFile, "Timeout set to %d\n", 90000);
        WriteLog(named.string().c_str(), "Apache connected\n");
    }
    EXPECT_FALSE(fs::exists(named));
    EXPECT_EQ(fs::exists(kTraceFile), fixedFileExisted);
    EXPECT_TRUE(fs::is_empty(folder_.Fs()));
}

// Every write names kTraceFile, yet the lines land in the file the variable names. Exactly 4 × 100
// = 400 lines means none was lost or split.
TEST_F(TraceTest, SwitchedOnAppendsStampedLinesFromAllThreadsWhole) {
    const fs::path file = folder_.Fs("trace.txt");
    SwitchTraceTo(file.string());
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i)
                WriteLog(kTraceFile, "Connected to %s:%d\n", "127.0.0.1", t * 1000 + i);
        });
    }
    for (std::thread& writer : writers) writer.join();
    SwitchTraceTo(std::nullopt);
    WriteLog(kTraceFile, "Apache timeout\n");  // off again: not appended

    const std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), std::size_t{kThreads * kLinesEach});
    // Checks only the shape of each line: a date, a time with three millisecond digits and a Z, a
    // bracketed number, then the message.
    const std::regex shape(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z \[\d+\] Connected to 127\.0\.0\.1:\d+)");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

}  // namespace
