#pragma once
// The launcher's command line as tokens; token 0 is the program and at most 100 tokens are kept.
// Made either from one command-line text (Windows hands a process one line) or from the
// arguments as the system passed them (Linux). Split from a text, a token that starts with a
// double quote runs to the next double quote (without the quotes) and any other token runs to the
// next space; arguments are taken as they are, quotes and blanks included. Options start with one
// of the option characters ("-" or "/").
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CCommandLineParser {
public:
    static constexpr size_t kMaxTokens = 100;
    static constexpr size_t kMaxOptionName = 254;

    CCommandLineParser(std::string_view commandLine, std::string_view optionCharacters);
    // The arguments themselves as the tokens (the first kMaxTokens of them).
    static CCommandLineParser FromArguments(std::vector<std::string> arguments, std::string_view optionCharacters);
    // The command line of this process, as platform::CurrentProcessArguments gives it.
    static CCommandLineParser ForThisProcess(int argc, char** argv, std::string_view optionCharacters);

    // Index of the first option token (from token 1 on) that matches name, else 0. The name is
    // compared without regard to case with the token less its option character; when the token
    // holds a ":" after its first character only as many characters as the name has are
    // compared (-config:x matches "config"), otherwise the whole rest must equal the name.
    size_t HasOption(std::string_view name) const;

    // The option's value: the text after the first ":" of its token, else the next token when
    // that is not an option, else fallback. fallback too when the option is absent.
    std::string GetOptionValue(std::string_view name, std::string_view fallback) const;

    const std::vector<std::string>& Tokens() const { return tokens_; }

private:
    CCommandLineParser(std::vector<std::string> tokens, std::string_view optionCharacters);

    bool IsOptionToken(const std::string& token) const;
    bool Matches(const std::string& token, std::string_view name) const;

    std::vector<std::string> tokens_;
    std::string optionCharacters_;
};
