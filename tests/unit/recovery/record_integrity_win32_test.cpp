// Run records and integrity levels: an elevated launcher trusts only records made at its own
// level, so the same user's unelevated programs cannot hand it one.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "platform/run_state.h"
#include "platform/win32/handle.h"
#include "platform/win32/security.h"
#include "platform/win32/wide.h"
#include "support/environment_scope.h"
#include "support/temp_folder.h"

namespace {

using platform::win32::IntegrityTrusted;

constexpr std::uint32_t kLow = 0x1000, kMedium = 0x2000, kHigh = 0x3000, kSystem = 0x4000;

TEST(RecordIntegrity, AnObjectIsTrustedAtItsLabelsLevelOrMediumWithoutOne) {
    struct Case {
        std::optional<std::uint32_t> label;
        std::optional<std::uint32_t> process;
        bool trusted;
    };
    const Case cases[] = {
        {std::nullopt, kMedium, true},        // unlabelled counts as medium
        {std::nullopt, kHigh, false},         // an elevated launcher: the user's plain files are refused
        {std::nullopt, kLow, true},
        {kLow, kMedium, false},
        {kMedium, kMedium, true},
        {kMedium, kHigh, false},
        {kHigh, kHigh, true},
        {kHigh, kMedium, true},
        {kSystem, kHigh, true},
        {kHigh, kSystem, false},
        {kLow, std::nullopt, true},           // no integrity levels on the system: the owner decides
        {std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntegrityTrusted(c.label, c.process), c.trusted)
            << "label " << c.label.value_or(0) << ", process " << c.process.value_or(0);
}

platform::win32::Handle OpenForLabel(const std::string& path, bool folder) {
    return platform::win32::Handle(CreateFileW(
        platform::win32::WidePath(path).c_str(), READ_CONTROL | WRITE_OWNER,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr));
}

// A record written into the launcher's record folder is read back; where the system keeps labels
// it carries the launcher's level, and the same record lowered to low is refused.
TEST(RecordIntegrity, ARecordCarriesTheLaunchersLevelAndALowerOneIsRefused) {
    TempFolder local;
    EnvironmentScope scope("LOCALAPPDATA", local.Path("appdata"));
    const std::string folder = platform::RunRecordFolder();
    ASSERT_FALSE(folder.empty());
    const std::string name = "run-100-50.record";
    ASSERT_TRUE(platform::SwapInFileContents(folder + name, "record text"));
    std::string problem;
    EXPECT_EQ(platform::ReadOwnRecord(folder, name, problem), std::optional<std::string>("record text")) << problem;
    // Reading leaves nothing of its own behind in the folder.
    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::ListFolder(folder, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, name);

    const std::optional<std::uint32_t> own = platform::win32::OwnIntegrityLevel();
    if (!own) GTEST_SKIP() << "this system has no integrity levels";
    const auto record = OpenForLabel(folder + name, false);
    ASSERT_TRUE(record.Valid());
    const std::optional<std::uint32_t> expected =
        *own > kMedium ? own : std::nullopt;  // at medium and below nothing needs a label
    const std::optional<std::uint32_t> label = platform::win32::LabelLevel(record.Get());
    if (expected && !label)
        GTEST_SKIP() << "the label set on the record folder did not come back: this system (wine) keeps no "
                        "integrity labels on files";
    EXPECT_EQ(label, expected);
    EXPECT_EQ(platform::win32::LabelLevel(OpenForLabel(folder, true).Get()), expected);

    // Lowering the label of one's own file needs no privilege.
    ASSERT_TRUE(platform::win32::SetLabel(record.Get(), kLow, false));
    if (platform::win32::LabelLevel(record.Get()) != std::optional<std::uint32_t>(kLow))
        GTEST_SKIP() << "this system keeps no integrity labels on files";
    EXPECT_FALSE(platform::ReadOwnRecord(folder, name, problem).has_value());
    EXPECT_NE(problem.find("integrity level"), std::string::npos) << problem;
}

}  // namespace
#endif
