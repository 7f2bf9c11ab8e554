// A started program's environment: the launcher's, changed by the request's entries (Windows: as
// the Unicode block the system builds its environment from, names in any letter case).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/environment_scope.h"
#include "support/temp_folder.h"
#include "unit/servers/process_test_support.h"

namespace {

using tarnel::test::HelperProgram;
using tarnel::test::IsListed;

#ifdef _WIN32
// True on Windows, where names in the environment block match whatever their letter case. Upper
// and the expected rows below both follow this flag, so one table serves both systems.
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// Folds the name to upper case only where names ignore case. On POSIX the text comes back
// unchanged, so "Tarnel_Env_Gone" and "TARNEL_ENV_GONE" still compare as different names.
std::string Upper(std::string text) {
    if (!kNamesIgnoreCase) return text;
    // Each char goes through unsigned char before std::toupper, which is only defined for values
    // an unsigned char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The search for '=' starts at index 1, so a leading '=' belongs to the name. For "A=1" the '=' is
// found at 1 and the name is "A". An entry with no '=' at all is returned whole.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=', 1)); }

// The probe's lines: every variable the program got, in the order it got them.
std::vector<std::string> EnvironmentOfAProgramStartedWith(const std::vector<std::string>& entries) {
    TempFolder folder;
    platform::ProcessStartRequest request;
    // The file path is quoted so that a folder with blanks still reaches the probe as one
    // argument.
    request.commandLine = HelperProgram("tarnel_env_probe") + " \"" + folder.Path("environment.txt") + "\" *";
    request.show = platform::WindowShow::Hide;
    // Going by the rows below, "NAME=value" sets or replaces a variable, a bare "NAME" removes it,
    // and "NAME=" sets it to the empty string.
    request.environment = entries;
    platform::StartedProcess probe;
    int error = 0;
    // An empty result goes back to the caller, whose ASSERT_FALSE(lines.empty()) then stops the
    // test.
    if (!platform::StartProcess(request, probe, error)) {
        ADD_FAILURE() << "the probe did not start: " << error;
        return {};
    }
    // The file is read only once the probe's id has left the process list, or after 20000 ms. If
    // the wait times out, a failure is recorded but whatever the file holds is still read.
    EXPECT_TRUE(WaitUntil([&] { return !IsListed(probe.Id()); }, 20000)) << "the probe did not end";
    std::vector<std::string> lines;
    std::string text = folder.Read("environment.txt");
    // Only text ended by '\n' becomes a line; anything after the last newline is not taken.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(ChildEnvironment, EntriesReplaceAddAndRemoveVariablesWhateverTheirCase) {
    // These five variables are set in the launcher, so the request's entries have something to
    // keep, replace or remove.
    EnvironmentScope kept("TARNEL_ENV_KEPT", "launcher's");
    EnvironmentScope replaced("TARNEL_ENV_REPLACED", "launcher's");
    EnvironmentScope removed("TARNEL_ENV_REMOVED", "launcher's");
    EnvironmentScope otherCase("TARNEL_ENV_CASE", "launcher's");
    EnvironmentScope removedOtherCase("TARNEL_ENV_GONE", "launcher's");
    // This value must come back from the child byte for byte.
    const std::string letters = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC";
    const std::vector<std::string> lines = EnvironmentOfAProgramStartedWith(
        {"TARNEL_ENV_REPLACED=child's", "TARNEL_ENV_ADDED=added", "TARNEL_ENV_REMOVED", "tarnel_env_case=child's",
         "Tarnel_Env_Gone", "TARNEL_ENV_LETTERS=" + letters, "TARNEL_ENV_EMPTY="});
    // An empty list means the probe did not start or wrote nothing, so no row below could be
    // judged.
    ASSERT_FALSE(lines.empty());

    // Each row names one variable and the single value it must have, or says it must be absent.
    const struct {
        const char* name;
        std::optional<std::string> value;  // nullopt: not in the program's environment
    } expected[] = {
        {"TARNEL_ENV_KEPT", "launcher's"}, {"TARNEL_ENV_REPLACED", "child's"}, {"TARNEL_ENV_ADDED", "added"},
        {"TARNEL_ENV_REMOVED", std::nullopt},
        // Linux tells names apart by their letter case: another name is another variable.
        {"TARNEL_ENV_CASE", kNamesIgnoreCase ? "child's" : "launcher's"},
        {"tarnel_env_case", "child's"},
        {"TARNEL_ENV_GONE", kNamesIgnoreCase ? std::nullopt : std::optional<std::string>("launcher's")},
        {"TARNEL_ENV_LETTERS", letters}, {"TARNEL_ENV_EMPTY", ""},
    };
    // Every line whose name matches is collected, not just the first, so a variable present twice
    // fails with a two-element list. On Windows the rows "TARNEL_ENV_CASE" and "tarnel_env_case"
    // fold to one name and both expect the single "child's" value.
    for (const auto& row : expected) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> values;
        for (const std::string& line : lines)
            if (Upper(NameOf(line)) == Upper(row.name)) values.push_back(line.substr(NameOf(line).size() + 1));
        EXPECT_EQ(values, row.value ? std::vector<std::string>{*row.value} : std::vector<std::string>{});
    }
}

}  // namespace
