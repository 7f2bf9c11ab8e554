/*
 * Turns a command line into at most kMaxTokens tokens and answers option queries over them.
 * ForThisProcess picks one of two ways to get the tokens. When the platform hands over one
 * command-line text, that text goes through SplitTokens. Otherwise the arguments themselves become
 * the tokens. HasOption finds an option's token index, and GetOptionValue builds on it to read the
 * value from that token or from the next one.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/process_arguments.h"
#include "support/text_compare.h"

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) { return EqualIgnoringAsciiCase(a, b); }

std::vector<std::string> SplitTokens(std::string_view line, size_t maxTokens) {
    std::vector<std::string> tokens;
    size_t i = 0;
    // Once maxTokens tokens are read, the rest of the line is dropped.
    while (tokens.size() < maxTokens) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        // A quote with no closing quote runs to the end of the line. After a closing quote the
        // next token starts at once, so "a b"c gives the tokens a b and c.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? line.size() : close;
            tokens.emplace_back(line.substr(i + 1, end - i - 1));
            // The next token begins right after the closing quote.
            i = close == std::string_view::npos ? line.size() : close + 1;
        } else {
            const size_t space = line.find(' ', i);
            const size_t end = space == std::string_view::npos ? line.size() : space;
            tokens.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

}  // namespace

CCommandLineParser::CCommandLineParser(std::string_view commandLine, std::string_view optionCharacters)
    : tokens_(SplitTokens(commandLine, kMaxTokens)), optionCharacters_(optionCharacters) {}

CCommandLineParser::CCommandLineParser(std::vector<std::string> tokens, std::string_view optionCharacters)
    : tokens_(std::move(tokens)), optionCharacters_(optionCharacters) {
    // The same cap as SplitTokens applies, so both ways of building keep at most kMaxTokens
    // tokens.
    if (tokens_.size() > kMaxTokens) tokens_.resize(kMaxTokens);
}

CCommandLineParser CCommandLineParser::FromArguments(std::vector<std::string> arguments,
                                                     std::string_view optionCharacters) {
    return CCommandLineParser(std::move(arguments), optionCharacters);
}

CCommandLineParser CCommandLineParser::ForThisProcess(int argc, char** argv, std::string_view optionCharacters) {
    platform::ProcessArguments process = platform::CurrentProcessArguments(argc, argv);
    // A command-line text, where the platform gives one, takes precedence over the argv-style
    // arguments.
    if (process.commandLine) return CCommandLineParser(*process.commandLine, optionCharacters);
    return FromArguments(std::move(process.arguments), optionCharacters);
}

bool CCommandLineParser::IsOptionToken(const std::string& token) const {
    return !token.empty() && optionCharacters_.find(token[0]) != std::string::npos;
}

bool CCommandLineParser::Matches(const std::string& token, std::string_view name) const {
    // Drops the option character, so a lone "-" leaves an empty rest that matches only an empty
    // name.
    const std::string_view rest = std::string_view(token).substr(1);
    // With a colon only a prefix is compared, so both -CONFIG:x and -configfile:x match "config".
    if (rest.find(':') != std::string_view::npos)
        return rest.size() >= name.size() && EqualNoCase(rest.substr(0, name.size()), name);
    return EqualNoCase(rest, name);
}

size_t CCommandLineParser::HasOption(std::string_view name) const {
    // Names longer than kMaxOptionName characters are compared by their first 254 characters only.
    name = name.substr(0, std::min(name.size(), kMaxOptionName));
    // The search starts at 1 so the program token is never taken for an option, which keeps 0 free
    // to mean not found.
    for (size_t i = 1; i < tokens_.size(); ++i) {
        if (IsOptionToken(tokens_[i]) && Matches(tokens_[i], name)) return i;
    }
    return 0;
}

std::string CCommandLineParser::GetOptionValue(std::string_view name, std::string_view fallback) const {
    const size_t index = HasOption(name);
    if (index == 0) return std::string(fallback);
    const std::string& token = tokens_[index];
    // The colon search starts after the option character. "-config:" gives an empty value, not the
    // fallback.
    const size_t colon = token.find(':', 1);
    if (colon != std::string::npos) return token.substr(colon + 1);
    // For "-config -x" the next token is an option, so the fallback is returned.
    if (index + 1 < tokens_.size() && !IsOptionToken(tokens_[index + 1])) return tokens_[index + 1];
    return std::string(fallback);
}
