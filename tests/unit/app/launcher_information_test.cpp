// The launcher asked for its help or its version: it shows the text (standard output on Linux,
// a message box on Windows), starts nothing and ends with 0.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/tarnel_app.h"
#include "unit/app/launcher_output.h"
#include "tarnel_version.h"

namespace {

struct InformationCase {
    std::vector<std::string> arguments;
    std::optional<CTarnelApp::Information> expected;
};

void PrintTo(const InformationCase& c, std::ostream* out) {
    for (const auto& argument : c.arguments) *out << "<" << argument << ">";
}

class LauncherInformationRequest : public testing::TestWithParam<InformationCase> {};

TEST_P(LauncherInformationRequest, IsReadFromTheCommandLine) {
    std::vector<std::string> tokens{"tarnel"};
    tokens.insert(tokens.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(CTarnelApp::RequestedInformation(CCommandLineParser::FromArguments(tokens, "-/")), GetParam().expected);
}

using Info = CTarnelApp::Information;
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherInformationRequest,
    testing::Values(InformationCase{{}, std::nullopt}, InformationCase{{"-help"}, Info::Help},
                    InformationCase{{"/HELP"}, Info::Help}, InformationCase{{"-?"}, Info::Help},
                    InformationCase{{"-version"}, Info::Version}, InformationCase{{"/Version"}, Info::Version},
                    // Help wins over the version; a value of another option is no request.
                    InformationCase{{"-version", "-help"}, Info::Help},
                    InformationCase{{"-config", "help"}, std::nullopt},
                    InformationCase{{"-helpme"}, std::nullopt}));

TEST(LauncherInformationText, NamesTheProjectVersionAndEveryOption) {
    EXPECT_EQ(CTarnelApp::VersionText(), std::string("Tarnel ") + TARNEL_VERSION_TEXT);
    const std::string help = CTarnelApp::HelpText();
    for (const char* option : {"-config", "-urlparam", "-shutdown", "-check", "-help", "-version"})
        EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
}

// The program itself: the text comes out where the user sees it, and the exit code is 0 even
// with a settings file that names nothing that exists (nothing is read or started).
TEST(LauncherInformation, ShowsTheTextAndEndsWithoutStarting) {
    const struct {
        const char* option;
        std::string expected;
    } cases[] = {{"-version", CTarnelApp::VersionText() + "\n"}, {"-help", CTarnelApp::HelpText()}};
    for (const auto& c : cases) {
        const LauncherOutput output = RunLauncherForInformation({c.option, "-config", "no-such-settings.ini"}, "Tarnel");
        ASSERT_TRUE(output.exitCode.has_value()) << c.option;
        EXPECT_EQ(*output.exitCode, 0) << c.option;
        // Standard output ends the text with a line break; a message box shows it as it is.
        auto withoutLastBreak = [](std::string text) {
            while (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        };
        EXPECT_EQ(withoutLastBreak(output.text), withoutLastBreak(c.expected)) << c.option;
    }
}

}  // namespace
