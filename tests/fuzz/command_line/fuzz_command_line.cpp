// The command-line parser on arbitrary text: split as Windows hands a process its command line
// (options start with "-" or "/"), and as the separate arguments Linux hands it (split at zero
// bytes; options start with "-"), then asked for the launcher's options.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kLineOptionCharacters = "-/";
constexpr std::string_view kArgumentOptionCharacters = "-";

void CheckParser(const CCommandLineParser& parser, std::string_view optionCharacters) {
    FUZZ_CHECK(parser.Tokens().size() <= CCommandLineParser::kMaxTokens);
    for (const char* name : {"shutdown", "urlparam", "config", ""}) {
        const std::size_t index = parser.HasOption(name);
        const std::string value = parser.GetOptionValue(name, "fallback");
        if (index == 0) {
            FUZZ_CHECK(value == "fallback");
            continue;
        }
        FUZZ_CHECK(index < parser.Tokens().size());
        const std::string& token = parser.Tokens()[index];
        FUZZ_CHECK(!token.empty() && optionCharacters.find(token[0]) != std::string_view::npos);
        // A value is the rest of the option's token, the next token, or the fallback.
        const bool fromToken = token.find(':', 1) != std::string::npos && token.ends_with(value);
        const bool fromNext = index + 1 < parser.Tokens().size() && parser.Tokens()[index + 1] == value;
        FUZZ_CHECK(fromToken || fromNext || value == "fallback");
    }
}

std::vector<std::string> SplitAtZero(std::string_view text) {
    std::vector<std::string> arguments;
    for (std::size_t start = 0;;) {
        const std::size_t zero = text.find('\0', start);
        arguments.emplace_back(text.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
        if (zero == std::string_view::npos) return arguments;
        start = zero + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CCommandLineParser fromLine(text, kLineOptionCharacters);
    CheckParser(fromLine, kLineOptionCharacters);
    // A quoted token ends at a quote and any other at a blank: no token holds both.
    for (const std::string& token : fromLine.Tokens()) {
        FUZZ_CHECK(token.find(' ') == std::string::npos || token.find('"') == std::string::npos);
        FUZZ_CHECK(text.find(token) != std::string_view::npos);
    }
    CheckParser(CCommandLineParser::FromArguments(SplitAtZero(text), kArgumentOptionCharacters),
                kArgumentOptionCharacters);
    return 0;
}
