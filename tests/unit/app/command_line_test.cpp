#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Tokens tokens;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.line; }

class CommandLineSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, SplitsAsTheLauncherReadsIt) {
    const CCommandLineParser parser(GetParam().line, "-/");
    EXPECT_EQ(parser.Tokens(), GetParam().tokens) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSplit,
    testing::Values(
        SplitCase{"tarnel.exe", {"tarnel.exe"}},
        SplitCase{"", {}},
        SplitCase{"   ", {}},
        SplitCase{"a   b  c ", {"a", "b", "c"}},
        SplitCase{"\"C:\\Program Files\\t.exe\" -config x", {"C:\\Program Files\\t.exe", "-config", "x"}},
        // The next token starts right after a closing quote, even without a space.
        SplitCase{"\"a b\"c d", {"a b", "c", "d"}},
        // A quote inside a token has no special meaning.
        SplitCase{"t -config:\"D:\\x y.ini\"", {"t", "-config:\"D:\\x", "y.ini\""}},
        SplitCase{"t \"unterminated value", {"t", "unterminated value"}},
        SplitCase{"t \"\" x", {"t", "", "x"}}));

TEST(CommandLineSplit, KeepsAtMostOneHundredTokens) {
    std::string line = "t";
    for (int i = 1; i < 150; ++i) line += " " + std::to_string(i);
    const CCommandLineParser parser(line, "-/");
    ASSERT_EQ(parser.Tokens().size(), 100u);
    EXPECT_EQ(parser.Tokens().back(), "99");
}

struct OptionCase {
    const char* line;
    const char* name;
    size_t index;
    const char* value;
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.line << " [" << c.name << "]"; }

class CommandLineOption : public testing::TestWithParam<OptionCase> {};

TEST_P(CommandLineOption, FindsOptionAndValue) {
    const OptionCase& c = GetParam();
    const CCommandLineParser parser(c.line, "-/");
    EXPECT_EQ(parser.HasOption(c.name), c.index) << c.line;
    EXPECT_EQ(parser.GetOptionValue(c.name, "fallback"), c.value) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineOption,
    testing::Values(
        OptionCase{"t", "config", 0, "fallback"},
        OptionCase{"t -config D:\\x.ini", "config", 1, "D:\\x.ini"},
        OptionCase{"t /CONFIG:D:\\x.ini", "config", 1, "D:\\x.ini"},
        OptionCase{"t -Config \"D:\\my settings.ini\"", "config", 1, "D:\\my settings.ini"},
        // Last token without ":" and without a following token: the fallback.
        OptionCase{"t -config", "config", 1, "fallback"},
        // The next token is an option itself: not a value.
        OptionCase{"t -config -shutdown", "config", 1, "fallback"},
        OptionCase{"t -config /x", "config", 1, "fallback"},
        // Without ":" the whole rest must equal the name; with ":" only its prefix is compared.
        OptionCase{"t -configfile x", "config", 0, "fallback"},
        OptionCase{"t -configfile:x", "config", 1, "x"},
        OptionCase{"t -c:x", "config", 0, "fallback"},
        OptionCase{"t -config: next", "config", 1, ""},
        OptionCase{"t -config:a:b", "config", 1, "a:b"},
        // Token 0 is the program, never an option; the first match wins.
        OptionCase{"-config t -x -config:one -config:two", "config", 3, "one"},
        // A token that does not start with an option character is no option.
        OptionCase{"t config x", "config", 0, "fallback"},
        OptionCase{"t x -shutdown", "shutdown", 2, "fallback"},
        OptionCase{"t /SHUTDOWN", "shutdown", 1, "fallback"},
        OptionCase{"t -urlparam ?page=2", "urlparam", 1, "?page=2"},
        OptionCase{"t \"-urlparam:a b\"", "urlparam", 1, "a b"}));

TEST(CommandLineOption, CutsOverlongNamesTo254Characters) {
    const std::string name(300, 'n');
    const CCommandLineParser parser("t -" + std::string(254, 'n') + ":v", "-/");
    EXPECT_EQ(parser.HasOption(name), 1u);
    EXPECT_EQ(parser.GetOptionValue(name, ""), "v");
}

}  // namespace

namespace {

// Arguments as the system passed them (Linux) are the tokens: a quote or a blank inside one is
// part of its text and never joins or splits arguments.
struct ArgumentCase {
    Tokens arguments;
    const char* name;
    size_t index;
    const char* value;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) {
    for (const auto& argument : c.arguments) *out << "<" << argument << ">";
    *out << " [" << c.name << "]";
}

class CommandLineArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLineArguments, AreTakenAsTokensUnchanged) {
    const ArgumentCase& c = GetParam();
    const CCommandLineParser parser = CCommandLineParser::FromArguments(c.arguments, "-");
    EXPECT_EQ(parser.Tokens(), c.arguments);
    EXPECT_EQ(parser.HasOption(c.name), c.index);
    EXPECT_EQ(parser.GetOptionValue(c.name, "fallback"), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineArguments,
    testing::Values(
        // A value that opens a quote does not swallow the options after it.
        ArgumentCase{{"t", "-urlparam", "\"x", "-config", "/m/a.ini"}, "config", 3, "/m/a.ini"},
        ArgumentCase{{"t", "-urlparam", "\"x", "-config", "/m/a.ini"}, "urlparam", 1, "\"x"},
        ArgumentCase{{"t", "-config", "/media/my stick/x.ini"}, "config", 1, "/media/my stick/x.ini"},
        ArgumentCase{{"t", "-config:/a b.ini"}, "config", 1, "/a b.ini"},
        // An empty argument is a token: an empty value, not a missing one.
        ArgumentCase{{"t", "-config", "", "x"}, "config", 1, ""},
        // A quote is text: this argument is no option.
        ArgumentCase{{"t", "\"-config\"", "x"}, "config", 0, "fallback"},
        // The option rules are those of a split line: case, prefix with ":", whole name without.
        ArgumentCase{{"t", "-CONFIG", "x"}, "config", 1, "x"},
        ArgumentCase{{"t", "-configfile", "x"}, "config", 0, "fallback"},
        ArgumentCase{{"t", "-configfile:x"}, "config", 1, "x"},
        ArgumentCase{{"-config", "t"}, "config", 0, "fallback"}));

TEST(CommandLineArguments, KeepsAtMostOneHundred) {
    Tokens arguments{"t"};
    for (int i = 1; i < 150; ++i) arguments.push_back("a " + std::to_string(i));
    const CCommandLineParser parser = CCommandLineParser::FromArguments(arguments, "-");
    ASSERT_EQ(parser.Tokens().size(), 100u);
    EXPECT_EQ(parser.Tokens().back(), "a 99");
}

}  // namespace
